/*
 * Checks a parallel bzip2 decoder against known content and against a plain libbz2 pass, with the
 * stream cut into chunks in many ways. Parallel and Sequential each turn a list of chunks into an
 * Outcome, so that two runs over the same list can be compared field by field. The positions for
 * cuts and damage come from MarksOf, which scans the intact stream for the marks of its blocks and
 * its end. Intact streams must reproduce their sample's content, while damaged ones must match
 * what Sequential reports for the same chunks. The decoders of a test share the fixture's pool,
 * and in the last test a block budget too.
 */
#include <bzlib.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <thread>
#include <vector>

#include "StreamSamples.h"
#include "TestData.h"
#include "bzip2/Bzip2Bits.h"
#include "engine/decode/BlockBudget.h"
#include "engine/decode/BlockScanner.h"
#include "engine/decode/DecodePool.h"
#include "engine/decode/OutputWindow.h"
#include "engine/decode/ParallelStreamDecoder.h"

namespace valdmoor::test {
namespace {

using Kind = ParallelStreamDecoder::Step::Kind;

// How a stream ended up, and the chunk that was quoted (its index), by either decoder.
struct Outcome {
    // Stays More, with code BZ_OK and chunk -1, when the input runs out without an end or a fault.
    // A cut-off stream is compared in that state.
    Kind kind = Kind::More;
    int code = BZ_OK;
    int chunk = -1;           // Failed: index of the chunk met; End: the chunk the stream ended in
    qsizetype endOffset = 0;  // End: index in that chunk just past the stream
    QByteArray output;
};

// Prints the output's length instead of its bytes, as a sample's content spans several blocks.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "kind " << int(o.kind) << " code " << o.code << " chunk " << o.chunk << " end "
              << o.endOffset << " output " << o.output.size();
}

// Finds a chunk by its content, so of several equal chunks the first index is returned. The -2 for
// a chunk that is not in the list differs from the -1 an Outcome starts with, so such a failure
// cannot pass for one without a chunk.
int IndexOf(const std::vector<QByteArray>& chunks, const QByteArray& chunk) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i] == chunk) return int(i);
    return -2;
}

// The parallel decoder over the chunks, then Finish as a transfer's end would.
Outcome Parallel(DecodePool& pool, const std::vector<QByteArray>& chunks,
                 BlockBudget* budget = nullptr) {
    Outcome outcome;
    const ParallelStreamDecoder::Output out = [&outcome](const char* data, std::size_t length) {
        // Output must come in pieces no larger than the window Sequential hands to libbz2. EXPECT
        // is used because ASSERT returns without a value, which a lambda returning bool does not
        // allow.
        EXPECT_LE(length, kOutputWindow);
        outcome.output.append(data, qsizetype(length));
        return true;
    };
    // The level is needed before the first Feed, but the four header bytes may be spread over
    // several chunks. With cuts at 2, 3 and 4, three chunks are joined here; the decoder is still
    // fed all of them from the first.
    QByteArray header;
    for (std::size_t i = 0; i < chunks.size() && header.size() < 4; ++i) header += chunks[i];
    ParallelStreamDecoder decoder(
        pool, HeaderLevel(reinterpret_cast<const unsigned char*>(header.constData()), 4), budget);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const ParallelStreamDecoder::Step step =
            decoder.Feed(chunks[i].constData(), std::size_t(chunks[i].size()), 0, out);
        // Chunks after the end are not fed; the caller compares what is left from endOffset on.
        if (step.kind == Kind::End) {
            outcome.kind = Kind::End;
            outcome.chunk = int(i);
            outcome.endOffset = qsizetype(step.end);
            return outcome;
        }
        if (step.kind == Kind::Failed) {
            outcome.kind = Kind::Failed;
            outcome.code = step.code;
            outcome.chunk = IndexOf(chunks, step.chunk);
            return outcome;
        }
    }
    // Reached only if no chunk ended the stream or failed. Only a failure is taken over from
    // Finish, so an end has to be reported by Feed to count as one.
    const ParallelStreamDecoder::Step step = decoder.Finish(out);
    if (step.kind == Kind::Failed) {
        outcome.kind = Kind::Failed;
        outcome.code = step.code;
        outcome.chunk = IndexOf(chunks, step.chunk);
    }
    return outcome;
}

// The same chunks through libbz2 in one pass, with the steps of the sequential callback.
Outcome Sequential(const std::vector<QByteArray>& chunks) {
    Outcome outcome;
    // Zeroed allocator fields make libbz2 use its default allocation.
    bz_stream stream{};
    EXPECT_EQ(BZ2_bzDecompressInit(&stream, 0, 0), BZ_OK);
    std::vector<char> window(kOutputWindow);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // libbz2 declares its input pointer non-const but only reads through it.
        stream.next_in = const_cast<char*>(chunks[i].constData());
        stream.avail_in = unsigned(chunks[i].size());
        // One chunk can fill the window many times, so it is offered until its input is used up.
        // An empty chunk is skipped without a call.
        while (stream.avail_in > 0) {
            stream.next_out = window.data();
            stream.avail_out = unsigned(window.size());
            const int result = BZ2_bzDecompress(&stream);
            // Appended before the result is looked at, because the call that returns BZ_STREAM_END
            // can also deliver the last bytes.
            outcome.output.append(window.data(), qsizetype(window.size() - stream.avail_out));
            if (result == BZ_STREAM_END) {
                outcome.kind = Kind::End;
                outcome.chunk = int(i);
                // Whatever libbz2 left unread lies after the stream: a chunk of 1000 bytes with 15
                // unread gives an end offset of 985.
                outcome.endOffset = chunks[i].size() - qsizetype(stream.avail_in);
                BZ2_bzDecompressEnd(&stream);
                return outcome;
            }
            if (result != BZ_OK) {
                outcome.kind = Kind::Failed;
                outcome.code = result;
                outcome.chunk = int(i);
                BZ2_bzDecompressEnd(&stream);
                return outcome;
            }
        }
    }
    BZ2_bzDecompressEnd(&stream);
    return outcome;
}

// Scans the whole stream in one call with a new scanner, so the bit positions count from the
// stream's first byte and can be turned into byte indexes by dividing by 8.
std::vector<StreamMark> MarksOf(const QByteArray& stream) {
    std::vector<StreamMark> marks;
    BlockScanner().Scan(reinterpret_cast<const unsigned char*>(stream.constData()),
                        std::size_t(stream.size()), marks);
    return marks;
}

// Chunk boundaries placed on every mark of the stream in one way.
using Placement = Cuts (*)(std::int64_t bit);
struct Boundary {
    const char* name;
    Placement cuts;
};
// A mark takes 48 bits and the CRC after it 32. For the first mark, at bit 32 behind the four
// header bytes, the single cuts fall at bytes 4, 5, 7, 10 and 12. Marks need not start on a byte;
// the division rounds down, so the cut then falls before the byte that holds the wanted bit.
const Boundary kBoundaries[] = {
    {"at the byte a mark starts in", [](std::int64_t bit) { return Cuts{qsizetype(bit / 8)}; }},
    {"after that byte", [](std::int64_t bit) { return Cuts{qsizetype(bit / 8 + 1)}; }},
    {"inside the mark", [](std::int64_t bit) { return Cuts{qsizetype((bit + 24) / 8)}; }},
    {"between the mark and its CRC",
     [](std::int64_t bit) { return Cuts{qsizetype((bit + 48) / 8)}; }},
    {"inside the CRC", [](std::int64_t bit) { return Cuts{qsizetype((bit + 64) / 8)}; }},
    {"every byte around the mark a chunk",
     [](std::int64_t bit) {
         Cuts cuts;
         // Gives 15 cuts. For the mark at bit 32 they run from byte 2 to byte 16, so the header is
         // split as well; for the end mark they reach into the bytes that follow the stream.
         for (qsizetype at = qsizetype(bit / 8) - 2; at <= qsizetype(bit / 8) + 12; ++at)
             cuts.push_back(at);
         return cuts;
     }},
};

class ParallelStreamDecoderTest : public ::testing::Test {
  protected:
    // Must stay declared before the pool, which is constructed with it: members are destroyed in
    // reverse order, so it outlives the pool.
    ThreadFailure failure;
    DecodePool pool{failure, 4};
};

TEST_F(ParallelStreamDecoderTest, StreamsOfEveryWriterCutAtEveryKindOfBoundaryDecodeAlike) {
    for (const StreamSample& sample : StreamSamples()) {
        const std::vector<StreamMark> marks = MarksOf(sample.stream);
        ASSERT_GE(marks.size(), 4u) << sample.writer.toStdString();  // several blocks and the end
        for (const Boundary& boundary : kBoundaries) {
            Cuts cuts;
            for (const StreamMark& mark : marks)
                for (qsizetype cut : boundary.cuts(mark.bit)) cuts.push_back(cut);
            const QByteArray next = "the next stream";  // what follows in the same reply
            const std::vector<QByteArray> chunks = CutInto(sample.stream + next, cuts);
            const Outcome outcome = Parallel(pool, chunks);
            SCOPED_TRACE(sample.writer.toStdString() + ", " + boundary.name);
            ASSERT_EQ(outcome.kind, Kind::End) << outcome;
            EXPECT_TRUE(outcome.output == sample.content);
            // The rest of the ending chunk plus all later chunks must be exactly the appended
            // bytes. An end offset wrong by a single byte shows here even when the output is
            // right.
            QByteArray after = chunks[std::size_t(outcome.chunk)].mid(outcome.endOffset);
            for (std::size_t i = std::size_t(outcome.chunk) + 1; i < chunks.size(); ++i)
                after += chunks[i];
            EXPECT_EQ(after, next);
        }
        // The last size is the whole stream, for which the loop below adds no cut and one chunk
        // remains.
        for (qsizetype size : {qsizetype(16384), qsizetype(4093), sample.stream.size()}) {
            Cuts cuts;
            for (qsizetype at = size; at < sample.stream.size(); at += size) cuts.push_back(at);
            const Outcome outcome = Parallel(pool, CutInto(sample.stream, cuts));
            EXPECT_EQ(outcome.kind, Kind::End) << sample.writer.toStdString() << " " << size;
            EXPECT_TRUE(outcome.output == sample.content) << sample.writer.toStdString();
        }
    }
}

// A block decoded before the decoder looks again must still end the stream in that chunk.
TEST_F(ParallelStreamDecoderTest, ASmallStreamSplitAnywhereEndsInItsLastChunk) {
    const QByteArray content = "large one";
    const QByteArray stream = Bzip2(content);
    // Repeated because the result may depend on how far the pool's threads have got when the
    // second chunk is fed.
    for (int round = 0; round < 20; ++round) {
        // Starts at 4 so that the first chunk holds the whole header, and stops where the last
        // chunk is a single byte.
        for (qsizetype split = 4; split < stream.size(); ++split) {
            const Outcome outcome = Parallel(pool, CutInto(stream, {split}));
            ASSERT_EQ(outcome.kind, Kind::End) << split;
            ASSERT_EQ(outcome.chunk, 1) << split;
            ASSERT_TRUE(outcome.output == content) << split;
        }
    }
}

TEST_F(ParallelStreamDecoderTest, MarksInsideBlocksAreJoinedWithTheirBlock) {
    const QByteArray content = FalseMarkContent(350'000, 5);
    const QByteArray stream = Bzip2(content, 1);  // blocks of 100 kB, each with a false mark
    const std::vector<StreamMark> marks = MarksOf(stream);
    // 350,000 / 100,000 + 1 gives 4 blocks, so at least 9 marks are needed below: 4 real ones, 4
    // false ones and the end mark.
    const std::size_t blocks = std::size_t(content.size() / 100'000) + 1;
    ASSERT_GE(marks.size(), 2 * blocks + 1);  // every block's own mark and one inside it
    for (qsizetype size : {qsizetype(1000), qsizetype(16384), stream.size()}) {
        Cuts cuts;
        for (qsizetype at = size; at < stream.size(); at += size) cuts.push_back(at);
        const Outcome outcome = Parallel(pool, CutInto(stream, cuts));
        EXPECT_EQ(outcome.kind, Kind::End) << size;
        EXPECT_TRUE(outcome.output == content) << size;
    }
}

// Faults in a stream of several blocks, each met where a sequential pass meets it.
struct Fault {
    const char* name;
    // Gets its own copy of the stream, with the marks of the intact one, so positions hold until
    // the copy is changed.
    QByteArray (*apply)(QByteArray stream, const std::vector<StreamMark>& marks);
};

// The mask picks the bits to invert: the default changes four bits of the byte, a mask of 1 only
// the lowest. The byte must lie inside the stream.
QByteArray Flipped(QByteArray stream, std::int64_t byte, char mask = 0x55) {
    stream[qsizetype(byte)] = char(stream[qsizetype(byte)] ^ mask);
    return stream;
}
std::int64_t MiddleOfBlock(const std::vector<StreamMark>& marks, std::size_t block) {
    // Halving the sum gives the middle in bits and a further 8 turns it into bytes, hence 16.
    // Marks at bits 32 and 800,032 give byte 50,004. A mark after the block must exist.
    return (marks[block].bit + marks[block + 1].bit) / 16;
}

const Fault kFaults[] = {
    {"a block's coded data",
     [](QByteArray s, const std::vector<StreamMark>& m) {
         return Flipped(s, MiddleOfBlock(m, 1));
     }},
    {"early in a block's tables",
     [](QByteArray s, const std::vector<StreamMark>& m) { return Flipped(s, m[2].bit / 8 + 20); }},
    {"a block's stored CRC",
     [](QByteArray s, const std::vector<StreamMark>& m) {
         // The CRC starts 48 bits after the mark, and the mark starts up to 7 bits into its byte.
         // Byte 7 covers bits 56 to 63 from there, which is inside the CRC for every such shift.
         return Flipped(s, m[1].bit / 8 + 7, 1);
     }},
    {"a block's mark",
     [](QByteArray s, const std::vector<StreamMark>& m) { return Flipped(s, m[2].bit / 8 + 2); }},
    {"the stream's combined CRC",
     [](QByteArray s, const std::vector<StreamMark>& m) {
         return Flipped(s, m.back().bit / 8 + 8, 0x10);
     }},
    {"the end mark",
     [](QByteArray s, const std::vector<StreamMark>& m) {
         return Flipped(s, m.back().bit / 8 + 3);
     }},
    {"a stream cut off in a block",
     [](QByteArray s, const std::vector<StreamMark>& m) { return s.left(MiddleOfBlock(m, 2)); }},
    {"a stream cut off inside its end",
     [](QByteArray s, const std::vector<StreamMark>& m) { return s.left(m.back().bit / 8 + 6); }},
    {"a fault, and the stream cut off after it",
     [](QByteArray s, const std::vector<StreamMark>& m) {
         // The damage is in block 1 and the cut in block 2, so in stream order the fault comes
         // first.
         return Flipped(s, MiddleOfBlock(m, 1)).left(MiddleOfBlock(m, 2));
     }},
    {"garbage after the header",
     [](QByteArray s, const std::vector<StreamMark>&) { return Flipped(s, 5); }},
};

TEST_F(ParallelStreamDecoderTest, FaultsAreMetInTheSameChunkWithTheSameCodeAsInOnePass) {
    const StreamSample& sample = StreamSamples()[0];
    const std::vector<StreamMark> marks = MarksOf(sample.stream);
    ASSERT_GE(marks.size(), 4u);
    for (const Fault& fault : kFaults) {
        const QByteArray stream = fault.apply(sample.stream, marks);
        for (qsizetype size : {qsizetype(16384), qsizetype(4093), qsizetype(777)}) {
            Cuts cuts;
            for (qsizetype at = size; at < stream.size(); at += size) cuts.push_back(at);
            const std::vector<QByteArray> chunks = CutInto(stream, cuts);
            // Taken from libbz2 for each chunk size, since the chunk in which a fault is met
            // depends on where the cuts fall.
            const Outcome expected = Sequential(chunks);
            const Outcome outcome = Parallel(pool, chunks);
            SCOPED_TRACE(std::string(fault.name) + ", chunks of " + std::to_string(size));
            EXPECT_EQ(outcome.kind, expected.kind) << outcome << " / " << expected;
            EXPECT_EQ(outcome.code, expected.code);
            EXPECT_EQ(outcome.chunk, expected.chunk);
            // Guards the table itself: a fault that still let the sequential pass reach the end
            // would test nothing.
            EXPECT_NE(expected.kind, Kind::End);
        }
    }
}

// Decoders that share a budget, as a batch's entries do: one that finds the budget spent still
// decodes its stream with the blocks it may always have, and every block taken is given back,
// also by a decoder that fails.
TEST_F(ParallelStreamDecoderTest, DecodersSharingABudgetDecodeAsAloneAndGiveItAllBack) {
    const std::vector<StreamSample>& samples = StreamSamples();
    QByteArray corrupt = samples[0].stream;
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x55);
    const std::vector<QByteArray> corruptChunks = CutInto(corrupt, {16384, corrupt.size() / 3});
    const Outcome expected = Sequential(corruptChunks);
    // With 0 the budget is spent from the start, with 1 the decoders compete for a single block,
    // and 16 leaves more room.
    for (std::size_t blocks : {std::size_t(0), std::size_t(1), std::size_t(16)}) {
        BlockBudget budget(blocks);
        // Sized before the threads start, so each thread writes only its own element and the
        // vector never reallocates under them. The last element belongs to the corrupt stream.
        std::vector<Outcome> outcomes(samples.size() + 1);
        std::vector<std::thread> feeders;
        for (std::size_t i = 0; i < samples.size(); ++i)
            feeders.emplace_back(
                [&, i] { outcomes[i] = Parallel(pool, {samples[i].stream}, &budget); });
        feeders.emplace_back([&] { outcomes.back() = Parallel(pool, corruptChunks, &budget); });
        // All threads must be joined before the outcomes and the budget are read, and before the
        // locals they hold by reference go away.
        for (std::thread& feeder : feeders) feeder.join();
        SCOPED_TRACE(std::to_string(blocks) + " blocks to share");
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(outcomes[i].kind, Kind::End) << samples[i].writer.toStdString();
            EXPECT_TRUE(outcomes[i].output == samples[i].content)
                << samples[i].writer.toStdString();
        }
        EXPECT_EQ(outcomes.back().kind, expected.kind) << outcomes.back() << " / " << expected;
        EXPECT_EQ(outcomes.back().code, expected.code);
        EXPECT_EQ(outcomes.back().chunk, expected.chunk);
        // Each decoder is local to Parallel and gone by now, so a block still missing here was
        // never given back.
        EXPECT_EQ(budget.Left(), blocks);
    }
}

}  // namespace
}  // namespace valdmoor::test
