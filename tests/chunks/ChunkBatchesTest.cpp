// How a chunk plan is cut into batches: pieces of several files at once in file order, each
// piece given once, the budget counting every fetched piece, local pieces and deltas free, and
// a chunk needed again by a later batch kept while the kept bytes allow, else fetched again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "chunkstore/StoreAttributes.h"
#include "engine/chunks/ChunkBatches.h"
#include "engine/chunks/ChunkPlan.h"
#include "engine/chunks/LocalChunks.h"

namespace valdmoor {
namespace {

// With all pieces of one size, a limit reads as a count: 80 bytes are eight pieces.
constexpr std::uint32_t kPieceBytes = 10;
// Shared by all local pieces and the delta's old file, and static so that the spans in a plan
// outlive PlanOf.
const std::uint8_t kLocalBytes[kPieceBytes] = {};

// A file as letters, one per piece of kPieceBytes: an upper-case letter is a chunk in the
// store (the same letter, the same chunk), a lower-case one local bytes; "*" a file that comes
// from a delta.
ChunkPlan PlanOf(const LocalChunks& local, const std::vector<std::string>& files) {
    ChunkPlan plan(local);
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (files[f] == "*") {
            plan.AddPatched(f, QString(), chunkstore::PatchOffer{}, {kLocalBytes, kPieceBytes});
            continue;
        }
        chunkstore::ChunkIndex index;
        index.packs.resize(1);
        for (const char letter : files[f]) {
            chunkstore::IndexedChunk chunk;
            // A lower-case letter is entered under its upper-case id too, since the index has to
            // describe each piece; the loop after AddIndexed then makes it local.
            chunk.id[0] = std::uint8_t(std::toupper(letter));
            chunk.rawLength = kPieceBytes;
            // Chunks of different letters never adjoin: A lies at 6500 to 6510 and B starts at
            // 6600.
            chunk.offset = std::uint64_t(std::toupper(letter)) * 100;
            chunk.storedLength = kPieceBytes;
            index.chunks.push_back(chunk);
        }
        FilePlan& file = plan.AddIndexed(f, QString(), index);
        for (std::size_t p = 0; p < files[f].size(); ++p)
            if (std::islower(files[f][p])) file.pieces[p].local = {kLocalBytes, kPieceBytes};
    }
    return plan;
}

// Reads back the first id byte, where PlanOf put the letter.
char Letter(const ChunkPlan& plan, std::size_t remote) {
    return char(plan.Remote()[remote].id[0]);
}

// "0[0,2) 1[0,1) fetch AB kept C keep A release C": the spans, then the chunks it fetches,
// takes from earlier batches, keeps for later ones and lets go.
std::string Shown(const ChunkPlan& plan, const ChunkBatch& batch) {
    std::string shown;
    for (const BatchSpan& span : batch.spans)
        shown += std::to_string(span.file) + "[" + std::to_string(span.from) + "," +
                 std::to_string(span.to) + ") ";
    std::string fetch, kept, keep, release;
    for (const BatchSource& source : batch.sources) {
        (source.kept ? kept : fetch) += Letter(plan, source.remote);
        if (source.keep) keep += Letter(plan, source.remote);
    }
    for (const std::size_t remote : batch.release) release += Letter(plan, remote);
    // Written even with nothing to fetch, which is why such a batch shows two spaces, as in "fetch
    // kept A".
    shown += "fetch " + fetch;
    if (!kept.empty()) shown += " kept " + kept;
    if (!keep.empty()) shown += " keep " + keep;
    if (!release.empty()) shown += " release " + release;
    return shown;
}

// The limits are the bytes of a batch, the files open side by side and the bytes kept: {20, 1,
// 100} allows two pieces a batch, one open file and ten kept chunks.
struct BatchesCase {
    const char* name;
    std::vector<std::string> files;
    BatchLimits limits;
    std::vector<std::string> batches;
};

void PrintTo(const BatchesCase& c, std::ostream* out) {
    *out << c.name;
}

class ChunkBatchesOf : public ::testing::TestWithParam<BatchesCase> {};

// Replays the batches against a model of its own: next holds how far each file has come, kept
// which chunks earlier batches left in memory. Each batch is checked against the model first and
// applied to it afterwards, because its keep and release marks concern later batches.
TEST_P(ChunkBatchesOf, GiveEveryPieceOnceInFileOrderWithinTheBudget) {
    const BatchesCase& c = GetParam();
    LocalChunks local;
    ChunkPlan plan = PlanOf(local, c.files);
    ChunkBatches batches(plan, c.limits);
    std::vector<std::string> shown;
    std::vector<std::size_t> next(plan.Files().size(), 0);  // per file: its next piece
    std::vector<char> kept(plan.Remote().size(), 0);
    while (!batches.Done()) {
        const ChunkBatch batch = batches.Next();
        ASSERT_FALSE(batch.Empty());
        // Ends the test if Next() keeps giving batches without Done() ever becoming true.
        ASSERT_LT(shown.size(), 100u) << "the batches do not end";
        shown.push_back(Shown(plan, batch));
        std::int64_t fetchedBytes = 0;
        for (const BatchSpan& span : batch.spans) {
            // A span must start where the file's previous one ended, which rules out gaps and
            // repeats; the comparison with the piece counts after the loop shows that the end was
            // reached.
            EXPECT_EQ(span.from, next[span.file]) << "file " << span.file;
            next[span.file] = span.to;
            // Position in span.sources, which has an entry for each piece that is not local, so it
            // falls behind p at local pieces. The entries are indexes into batch.sources, and two
            // pieces of the same chunk can name the same source.
            std::size_t source = 0;
            for (std::size_t p = span.from; p < span.to; ++p) {
                const Piece& piece = plan.Files()[span.file].pieces[p];
                if (piece.IsLocal()) continue;
                ASSERT_LT(source, span.sources.size());
                const BatchSource& from = batch.sources[span.sources[source++]];
                EXPECT_EQ(from.remote, piece.remote);
                EXPECT_EQ(bool(from.kept), bool(kept[from.remote])) << Letter(plan, piece.remote);
                // Adds up pieces, not distinct chunks, and includes those taken from kept bytes:
                // the span [0,2) of "AAAA" counts 20 although A is fetched once.
                fetchedBytes += piece.rawLength;
            }
            EXPECT_EQ(source, span.sources.size());
        }
        // A batch may pass its limit by less than one piece. With a limit of 20 the sum must stay
        // below 30, so two pieces are the most.
        EXPECT_LT(fetchedBytes, c.limits.batchBytes + kPieceBytes);
        for (const BatchSource& source : batch.sources)
            if (source.keep) kept[source.remote] = 1;
        for (const std::size_t remote : batch.release) kept[remote] = 0;
        // Measured after the releases, so the limit holds for what stays in memory between two
        // batches.
        std::int64_t keptBytes = 0;
        for (std::size_t r = 0; r < kept.size(); ++r)
            if (kept[r]) keptBytes += plan.Remote()[r].rawLength;
        EXPECT_LE(keptBytes, c.limits.keptBytes);
    }
    EXPECT_TRUE(batches.Next().Empty());
    for (std::size_t f = 0; f < plan.Files().size(); ++f) {
        // A file rebuilt from a delta appears in no span, so its next piece stays 0.
        const std::size_t pieces = plan.Files()[f].patch ? 0 : plan.Files()[f].pieces.size();
        EXPECT_EQ(next[f], pieces) << f;
    }
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 1), 0) << "kept chunks are let go";
    EXPECT_EQ(shown, c.batches);
}

// In the first case the budget holds eight pieces, two from each of four files; files 2 and 3 end
// there, so file 4 opens beside the rest of 0 and 1. In the second, four files share a batch
// despite an open count of two, as each ends within it. In the last, one stored piece fills a
// batch: "a" rides along with B, C goes alone, and "d" and "e" join F at no cost, past the delta
// at file 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkBatchesOf,
    ::testing::Values(BatchesCase{"FourFilesSideBySideAndTheNextOpensWhereOneEnds",
                                  {"ABCD", "EFGH", "IJ", "KL", "MN"},
                                  {80, 4, 0},
                                  {"0[0,2) 1[0,2) 2[0,2) 3[0,2) fetch ABEFIJKL",
                                   "0[2,4) 1[2,4) 4[0,2) fetch CDGHMN"}},
                      BatchesCase{"SmallFilesFillABatchBeyondTheOpenCount",
                                  {"A", "B", "C", "D", "E"},
                                  {40, 2, 0},
                                  {"0[0,1) 1[0,1) 2[0,1) 3[0,1) fetch ABCD", "4[0,1) fetch E"}},
                      BatchesCase{"AChunkALaterBatchNeedsIsKeptAndLetGoAfterItsLastUse",
                                  {"AB", "CD", "A"},
                                  {20, 1, 100},
                                  {"0[0,2) fetch AB keep A", "1[0,2) fetch CD",
                                   "2[0,1) fetch  kept A release A"}},
                      BatchesCase{"WithNoRoomToKeepItIsFetchedAgain",
                                  {"AB", "CD", "A"},
                                  {20, 1, 0},
                                  {"0[0,2) fetch AB", "1[0,2) fetch CD", "2[0,1) fetch A"}},
                      BatchesCase{"AChunkHeldManyTimesIsFetchedOnceAndCountsEachTime",
                                  {"AAAA"},
                                  {20, 1, 100},
                                  {"0[0,2) fetch A keep A", "0[2,4) fetch  kept A release A"}},
                      BatchesCase{
                          "LocalPiecesCostNothingAndDeltasArePassedOver",
                          {"aBCd", "*", "e", "F"},
                          {10, 1, 0},
                          {"0[0,2) fetch B", "0[2,3) fetch C", "0[3,4) 2[0,1) 3[0,1) fetch F"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace valdmoor
