#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "SampleBytes.h"
#include "chunkstore/ChunkIds.h"
#include "chunkstore/Chunker.h"

namespace valdmoor::chunkstore {
namespace {

using test::RandomBytes;
using test::SampleBytes;

std::vector<ChunkId> IdsOf(const Chunker& chunker, std::span<const std::uint8_t> file) {
    std::vector<ChunkId> ids;
    for (const std::uint32_t length : chunker.Lengths(file)) {
        ids.push_back(*ChunkIdOf(file.first(length)));
        file = file.subspan(length);
    }
    return ids;
}

std::vector<std::uint32_t> CheckedLengths(const Chunker& chunker,
                                          std::span<const std::uint8_t> file) {
    const ChunkerParameters p = chunker.Parameters();
    const std::vector<std::uint32_t> lengths = chunker.Lengths(file);
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), std::uint64_t{0}), file.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (i + 1 < lengths.size()) {
            EXPECT_GE(lengths[i], p.minimum) << "chunk " << i;
        }
        EXPECT_LE(lengths[i], p.maximum) << "chunk " << i;
    }
    return lengths;
}

// Runs of repeated bytes give the hash nothing to cut on: those chunks reach the maximum.
TEST(Chunker, CutsEveryFileIntoChunksWithinTheBounds) {
    const Chunker chunker(DefaultChunkerParameters());
    CheckedLengths(chunker, SampleBytes(8 << 20, 1));
    CheckedLengths(chunker, std::vector<std::uint8_t>(1 << 20, 0));
}

// On bytes without structure the cuts come from content, near the average: the normalised
// masks put most cuts between the average and twice it.
TEST(Chunker, CutsRandomBytesNearTheAverage) {
    const Chunker chunker(DefaultChunkerParameters());
    const ChunkerParameters p = chunker.Parameters();
    const std::vector<std::uint8_t> file = RandomBytes(16 << 20, 1);
    const std::vector<std::uint32_t> lengths = CheckedLengths(chunker, file);
    const double mean = double(file.size()) / double(lengths.size());
    EXPECT_GT(mean, 0.6 * p.average);
    EXPECT_LT(mean, 1.6 * p.average);
    const std::size_t atMaximum = std::count(lengths.begin(), lengths.end(), p.maximum);
    EXPECT_LT(atMaximum, lengths.size() / 100) << "cuts forced by the maximum, not by content";
}

// Small files need no index: up to the maximum a file is one chunk, even where its content
// has cut points; one byte more and it is cut by content.
TEST(Chunker, FilesUpToTheMaximumAreOneChunkAndAnEmptyFileNone) {
    const Chunker chunker(DefaultChunkerParameters());
    const ChunkerParameters p = chunker.Parameters();
    EXPECT_TRUE(chunker.Lengths({}).empty());
    for (const std::uint32_t size : {1u, p.minimum, p.average * 2, p.maximum}) {
        const std::vector<std::uint8_t> file = RandomBytes(size, 2);
        EXPECT_EQ(chunker.Lengths(file), std::vector<std::uint32_t>{size}) << size;
    }
    const std::vector<std::uint8_t> larger = RandomBytes(p.maximum + 1, 2);
    EXPECT_GT(chunker.Lengths(larger).size(), 1u);
}

// A stream cut with a window of maximum bytes ahead cuts where the whole file does (a file
// larger than the maximum).
TEST(Chunker, CuttingAStreamWindowByWindowCutsWhereTheWholeFileDoes) {
    const Chunker chunker(DefaultChunkerParameters());
    const std::vector<std::uint8_t> file = SampleBytes(3 << 20, 3);
    std::vector<std::uint32_t> streamed;
    std::span<const std::uint8_t> rest(file);
    while (!rest.empty()) {
        const std::size_t window = std::min<std::size_t>(rest.size(), chunker.Parameters().maximum);
        const std::size_t length = chunker.NextLength(rest.first(window));
        streamed.push_back(static_cast<std::uint32_t>(length));
        rest = rest.subspan(length);
    }
    EXPECT_EQ(streamed, chunker.Lengths(file));
}

struct Edit {
    const char* name;
    std::size_t at;        // where, in bytes of the 6 MiB original
    std::size_t removed;   // bytes taken out there
    std::size_t inserted;  // new bytes put in their place
};

class ChunkerEdits : public testing::TestWithParam<Edit> {};

// Only the chunks around the edit change: every other chunk of the new file is one the old file
// already had, which is what lets a client fetch only what changed.
TEST_P(ChunkerEdits, KeepTheIdsOfTheChunksAwayFromTheEdit) {
    const Edit edit = GetParam();
    const Chunker chunker(DefaultChunkerParameters());
    const std::vector<std::uint8_t> before = SampleBytes(6 << 20, 4);
    std::vector<std::uint8_t> after(before.begin(), before.begin() + edit.at);
    const std::vector<std::uint8_t> fresh = SampleBytes(edit.inserted, 5);
    after.insert(after.end(), fresh.begin(), fresh.end());
    after.insert(after.end(), before.begin() + edit.at + edit.removed, before.end());

    const std::vector<ChunkId> old = IdsOf(chunker, before);
    const std::set<ChunkId> known(old.begin(), old.end());
    const std::vector<ChunkId> now = IdsOf(chunker, after);
    const std::size_t unknown = std::count_if(
        now.begin(), now.end(), [&](const ChunkId& id) { return !known.contains(id); });
    const std::size_t editChunks = (edit.inserted + edit.removed) / chunker.Parameters().minimum;
    EXPECT_LE(unknown, editChunks + 3) << "of " << now.size() << " chunks";
}

INSTANTIATE_TEST_SUITE_P(Chunker, ChunkerEdits,
                         testing::Values(Edit{"InsertionAtTheStart", 0, 0, 1000},
                                         Edit{"InsertionInTheMiddle", 3 << 20, 0, 2 << 20},
                                         Edit{"OneByteInsertedInTheMiddle", 3 << 20, 0, 1},
                                         Edit{"RemovalInTheMiddle", 3 << 20, 100000, 0},
                                         Edit{"RegionRewritten", 1 << 20, 65536, 65536},
                                         Edit{"Appended", 6 << 20, 0, 10 << 20}),
                         [](const testing::TestParamInfo<Edit>& info) { return info.param.name; });

// Published stores are cut with these cuts: a change to the gear table, its seed or the masks
// would make every client miss every chunk it holds.
TEST(Chunker, CutsAsPublishedStoresWereCut) {
    const Chunker chunker(ChunkerParameters{.minimum = 2048, .average = 8192, .maximum = 32768});
    const std::vector<std::uint8_t> file = SampleBytes(100000, 6);
    const std::vector<std::uint32_t> lengths = chunker.Lengths(file);
    EXPECT_EQ(lengths, (std::vector<std::uint32_t>{9226, 8883, 32768, 14809, 20073, 14241}));
}

TEST(Chunker, RefusesParametersItCannotCutWith) {
    const ChunkerParameters good = DefaultChunkerParameters();
    EXPECT_TRUE(ValidChunkerParameters(good));
    struct Case {
        const char* what;
        ChunkerParameters p;
    };
    const Case cases[] = {
        {"zeros", {0, 0, 0}},
        {"minimum too small", {512, 4096, 16384}},
        {"minimum not below the average", {8192, 8192, 65536}},
        {"average not a power of two", {4096, 12000, 65536}},
        {"maximum not above the average", {4096, 16384, 16384}},
        {"maximum too large", {4096, 16384, kLargestChunkMaximum + 1}},
    };
    for (const Case& c : cases) EXPECT_FALSE(ValidChunkerParameters(c.p)) << c.what;
}

}  // namespace
}  // namespace valdmoor::chunkstore
