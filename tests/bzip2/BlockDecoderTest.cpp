// BlockDecoder against libbz2 on the same ranges: every block of streams from the encoders a
// service may use, blocks crafted to sit on each of libbz2's structural limits, and corrupted
// blocks. Where libbz2 refuses a range the decoder must refuse it too; where libbz2 takes it the
// bytes must be the same (and the decoder takes it, but for the forms it leaves to libbz2).

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BlockReference.h"
#include "StreamBlocks.h"
#include "StreamSamples.h"
#include "TestData.h"
#include "bzip2/Bzip2Bits.h"
#include "bzip2/Bzip2Crc.h"
#include "bzip2/decode/BlockDecoder.h"
#include "bzip2/encode/BlockCompressor.h"

namespace valdmoor::test {
namespace {

using Bytes = std::vector<unsigned char>;

// ---- streams and their blocks

QByteArray RandomContent(qsizetype size, unsigned seed) {
    // The seed is fixed, so a failure comes back with the same bytes on the next run.
    std::mt19937 random(seed);
    QByteArray content(size, '\0');
    for (char& c : content) c = char(random());
    return content;
}

// Runs of every length from 1 to 600 (so of 4 + every count) of random bytes.
QByteArray RunsContent(qsizetype size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray content;
    while (content.size() < size) content += QByteArray(int(1 + random() % 600), char(random()));
    // The last run added may overshoot size by up to 599 bytes.
    content.truncate(size);
    return content;
}

QByteArray EveryByteContent() {
    QByteArray content;
    for (int b = 0; b < 256; ++b) content += char(b);
    return content;
}

// One encoder to run. The second word of command must be the level flag, because the test below
// takes the level from its last character.
struct Writer {
    std::string name;
    std::vector<std::string> command;  // the file to compress follows
};

// make is given the level because the contents that fill a block depend on it; the others ignore
// it.
struct Content {
    std::string name;
    std::function<QByteArray(int level)> make;
};

// Runs each installed encoder on each content, cuts the stream into its blocks and decodes them
// one at a time. It needs bzip2 and lbzip2 in /usr/bin.
TEST(BlockDecoder, DecodesEveryBlockOfEveryEncodersStreamAsLibbz2) {
    std::vector<Writer> writers;
    for (int level = 1; level <= 9; ++level) {
        const std::string flag{'-', char('0' + level)};
        writers.push_back({"bzip2 " + flag, {"/usr/bin/bzip2", flag, "-c"}});
    }
    // The level stays in second place here too, ahead of the thread count.
    writers.push_back({"lbzip2 -1", {"/usr/bin/lbzip2", "-1", "-n", "2", "-c"}});
    writers.push_back({"lbzip2 -9", {"/usr/bin/lbzip2", "-9", "-n", "2", "-c"}});
    const std::vector<Content> contents = {
        {"random", [](int) { return RandomContent(260'000, 1); }},
        {"text", [](int) { return WordsContent(400'000, 2); }},
        {"runs", [](int) { return RunsContent(300'000, 3); }},
        {"one long run", [](int) { return QByteArray(700'000, 'r'); }},
        {"one byte", [](int) { return QByteArray("x"); }},
        {"every byte value", [](int) { return EveryByteContent(); }},
        // bzip2 fills a block with 100,000 x level - 19 bytes: one full block, then one more.
        {"one full block", [](int level) { return RandomContent(level * 100'000 - 19, 4); }},
        {"a full block and one byte",
         [](int level) { return RandomContent(level * 100'000 - 18, 5); }},
    };
    for (const Writer& writer : writers) {
        for (const Content& kind : contents) {
            // "-9" ends in '9', and '9' - '0' is 9.
            const QByteArray content = kind.make(writer.command[1].back() - '0');
            const QByteArray stream = CompressedBy(writer.command, content);
            // The level for decoding comes from the stream's own header, which states the block
            // size the encoder really used.
            const int level = HeaderLevel(Data(stream), std::size_t(stream.size()));
            std::string joined;
            for (const Range& block : BlocksOf(stream)) {
                const DecodedBlock own = OwnRange(stream, block, level);
                // A refused block ends the test here, since its output would make the comparisons
                // below meaningless.
                ASSERT_TRUE(own.valid) << writer.name << ", " << kind.name << ": " << block.start;
                EXPECT_EQ(own.output, LibBz2Range(stream, block, level).output);
                joined += own.output;
            }
            // Comparing block by block cannot show a block that BlocksOf missed or gave out of
            // order; the joined output against the content can.
            EXPECT_EQ(joined, content.toStdString()) << writer.name << ", " << kind.name;
        }
    }
}

// One decoder for every block, as a pool worker keeps one: blocks of every level one after the
// other, small after large and large after small, and after each a range it refuses (the block
// with one bit flipped), give what a fresh decoder gives.
TEST(BlockDecoder, OneDecoderReusedForBlocksOfEveryLevelGivesWhatAFreshOneGives) {
    // Declared outside the loops so that whatever one block leaves in it is there when the next
    // one is loaded.
    BlockDecoder reused;
    for (const int level : {9, 1, 5, 2, 9, 3}) {
        const std::string flag{'-', char('0' + level)};
        // 5000 bytes more than a block holds makes each stream end in a small block after a full
        // one, so sizes change within a level as well as between levels.
        for (const QByteArray& content : {RandomContent(level * 100'000 + 5000, unsigned(level)),
                                          WordsContent(150'000, unsigned(level))}) {
            const QByteArray stream = CompressedBy({"/usr/bin/bzip2", flag, "-c"}, content);
            for (const Range& block : BlocksOf(stream)) {
                SCOPED_TRACE("level " + std::to_string(level) + ", block at " +
                             std::to_string(block.start));
                const QByteArray spoiled = [&] {
                    QByteArray bytes = stream;
                    // The sum of two bit positions over 16 is the byte in the middle: for bits 32
                    // to 8032 it is byte 504. The change falls in the block's data, clear of the
                    // CRC field that is read below.
                    const qsizetype at = qsizetype((block.start + block.end) / 16);
                    bytes[at] = char(bytes[at] ^ 0x10);
                    return bytes;
                }();
                // The good range comes first and the spoiled one second, so the next good block is
                // loaded right after a refusal.
                for (const QByteArray* bytes : {&stream, &spoiled}) {
                    // Blocks start at any bit, so the start is split into a byte and a bit within
                    // it: bit 35 becomes byte 4, offset 3.
                    const unsigned char* data = Data(*bytes) + block.start / 8;
                    const int offset = int(block.start % 8);
                    // The block's CRC is the 32 bits that follow its magic.
                    const auto crc = std::uint32_t(ReadBits(data, offset + kMagicBits, 32));
                    const std::int64_t bits = block.end - block.start;
                    const DecodedBlock fresh = OwnBlock(data, offset, bits, level, crc);
                    const DecodedBlock again = OwnBlockWith(reused, data, offset, bits, level, crc);
                    // The measure is the fresh decoder and not libbz2, so the output is compared
                    // even for a range that both refuse.
                    EXPECT_EQ(again.valid, fresh.valid);
                    EXPECT_EQ(again.output, fresh.output);
                }
            }
        }
    }
}

TEST(BlockDecoder, DecodesThePublishersAndTheSampleStreamsAsLibbz2) {
    // The publisher's own encoder, block by block, and the multi-block samples of every writer.
    for (const QByteArray& content : {RandomContent(200'000, 6), WordsContent(600'000, 7),
                                      RunsContent(500'000, 8), QByteArray("y")}) {
        const CompressedBlock block = CompressBlock(content);
        // CompressBlock gives a bare block starting at bit 0, with no stream header to read a
        // level from. Level 9 is passed by hand, and the largest content here, 600,000 bytes, fits
        // in it.
        const DecodedBlock own =
            OwnBlock(block.bits.data(), 0, std::int64_t(block.bitCount), 9, block.crc);
        ASSERT_TRUE(own.valid);
        EXPECT_EQ(own.output, content.toStdString());
    }
    for (const StreamSample& sample : StreamSamples()) {
        // These are whole streams, so the level is in the header, and only the joined blocks can
        // be compared with the content.
        const int level = HeaderLevel(Data(sample.stream), std::size_t(sample.stream.size()));
        std::string joined;
        for (const Range& block : BlocksOf(sample.stream)) {
            const DecodedBlock own = OwnRange(sample.stream, block, level);
            ASSERT_TRUE(own.valid) << sample.writer.toStdString();
            joined += own.output;
        }
        EXPECT_EQ(joined, sample.content.toStdString()) << sample.writer.toStdString();
    }
}

TEST(BlockDecoder, GivesTheSameBytesInPiecesOfAnySize) {
    // 80,000 bytes fit in one block at -9, so block 0 alone has to give the whole content.
    const QByteArray content = RunsContent(40'000, 9) + WordsContent(40'000, 10);
    const QByteArray stream = CompressedBy({"/usr/bin/bzip2", "-9", "-c"}, content);
    const Range block = BlocksOf(stream).at(0);
    // Pieces of 1 to 5 bytes end inside the four equal bytes that open a run or just after them.
    // 259 is 4 + 255, the longest run a single count can give, 255 falls just short of it, and
    // 4096 takes in many runs at once.
    for (const std::size_t piece : {1, 2, 3, 4, 5, 255, 259, 4096}) {
        const DecodedBlock own = OwnRange(stream, block, 9, piece);
        EXPECT_TRUE(own.valid) << piece;
        EXPECT_EQ(own.output, content.toStdString()) << piece;
    }
}

TEST(BlockDecoder, HugeOutputOfLongRunsIsWholeAndRewinds) {
    // Runs of one byte grow some fifty times in a block: about 45 MB from one block of -9.
    const QByteArray content(47'000'000, '\0');
    const QByteArray stream = CompressedBy({"/usr/bin/bzip2", "-9", "-c"}, content);
    const std::vector<Range> blocks = BlocksOf(stream);
    // Checked before blocks[0] is used, and it shows that the first block is a full one.
    ASSERT_EQ(blocks.size(), 2u);
    const DecodedBlock first = OwnRange(stream, blocks[0], 9);
    ASSERT_TRUE(first.valid);
    // Makes sure the block really is huge, so that the test keeps its point should the content or
    // the encoder change.
    EXPECT_GT(first.output.size(), 40'000'000u);
    EXPECT_EQ(first.output, LibBz2Range(stream, blocks[0], 9).output);

    // A second walk gives the same bytes and verdict.
    const unsigned char* data = Data(stream) + blocks[0].start / 8;
    const int offset = int(blocks[0].start % 8);
    const auto crc = std::uint32_t(ReadBits(data, offset + kMagicBits, 32));
    BlockDecoder decoder;
    // Load is called once and both passes below walk the same loaded block.
    ASSERT_TRUE(decoder.Load(data, offset, blocks[0].end - blocks[0].start, 9, crc));
    // The buffer is far smaller than the output, so each pass takes some 45 reads.
    std::vector<char> piece(1 << 20);
    std::size_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // Rewind comes before the first pass as well, so it is also tried on a decoder that has
        // read nothing yet.
        decoder.Rewind();
        // Without this the second pass would count on from the first and report twice the size.
        total = 0;
        while (const std::size_t n = decoder.Read(piece.data(), piece.size())) total += n;
        // Valid is asked only after Read has returned 0, when the whole output has gone by.
        EXPECT_TRUE(decoder.Valid()) << pass;
        EXPECT_EQ(total, first.output.size()) << pass;
    }
}

// Tries sizes exactly at the limit and above it, and the same 100,001 bytes at levels 1 and 2,
// where only the limit differs.
TEST(BlockDecoder, TakesAtMostTheLevelsBlockSize) {
    // The publisher's encoder fills a block with exactly the symbols it is given: at level 1 a
    // block holds 100,000.
    struct Case {
        qsizetype bytes;
        int level;
        bool valid;
    };
    for (const Case& c : {Case{100'000, 1, true}, Case{100'001, 1, false}, Case{100'001, 2, true},
                          Case{700'000, 7, true}, Case{700'000, 6, false}}) {
        const QByteArray content = RandomContent(c.bytes, 11);
        const CompressedBlock block = CompressBlock(content);
        const auto bits = std::int64_t(block.bitCount);
        // The level is not written in a block; it is an argument here, which lets blocks from one
        // encoder be judged against any limit.
        const DecodedBlock own = OwnBlock(block.bits.data(), 0, bits, c.level, block.crc);
        const DecodedBlock lib = LibBz2Block(block.bits.data(), 0, bits, c.level, block.crc);
        EXPECT_EQ(lib.valid, c.valid) << c.bytes << " at " << c.level;
        EXPECT_EQ(own.valid, c.valid) << c.bytes << " at " << c.level;
        if (own.valid) {
            // The content is known, so the output is compared with it directly.
            EXPECT_EQ(own.output, content.toStdString());
        }
    }
}

// A corrupted range: bits of block (with room for a few more) and a change to them.
struct Corruption {
    std::string name;
    std::function<void(Bytes& bits, std::int64_t& count)> apply;
};

std::vector<Corruption> CorruptionTable() {
    // at turns the length of the range into the position of the bit to flip, so one table serves
    // samples of any length.
    const auto flip = [](const char* name, std::function<std::int64_t(std::int64_t)> at) {
        return Corruption{name, [at](Bytes& bits, std::int64_t& count) {
                              const std::int64_t bit = at(count);
                              // Bits are numbered from the top of each byte: bit 60 is in byte 7,
                              // under the mask 0x80 >> 4 = 0x08.
                              bits[std::size_t(bit / 8)] ^= std::uint8_t(0x80 >> (bit % 8));
                          }};
    };
    const auto length = [](const char* name, std::function<std::int64_t(std::int64_t)> to) {
        // Only the count changes and the bytes stay, so the decoder has to stop at the count
        // although real data lies past it.
        return Corruption{name, [to](Bytes&, std::int64_t& count) { count = to(count); }};
    };
    // The fixed positions follow the block header: magic in bits 0 to 47, CRC in 48 to 79, the
    // randomised bit at 80, the origin in 81 to 104, the map of ranges in 105 to 120 and the bytes
    // in use from 121. A length of 120 thus cuts the map one bit short. In the byte changes, count
    // / 16 is the byte half way and count / 32 the byte a quarter in.
    return {
        flip("the magic", [](std::int64_t) { return 3; }),
        flip("the CRC", [](std::int64_t) { return 60; }),
        flip("the randomised bit", [](std::int64_t) { return 80; }),
        flip("the origin's top bit", [](std::int64_t) { return 81; }),
        flip("the origin's last bit", [](std::int64_t) { return 104; }),
        flip("the ranges in use", [](std::int64_t) { return 106; }),
        flip("the bytes in use", [](std::int64_t) { return 125; }),
        flip("a bit a third in", [](std::int64_t n) { return n / 3; }),
        flip("a bit half way", [](std::int64_t n) { return n / 2; }),
        flip("a bit near the end", [](std::int64_t n) { return n - 20; }),
        flip("the last bit", [](std::int64_t n) { return n - 1; }),
        {"a byte set to zero half way",
         [](Bytes& bits, std::int64_t& count) { bits[std::size_t(count / 16)] = 0; }},
        {"a byte set to ones a quarter in",
         [](Bytes& bits, std::int64_t& count) { bits[std::size_t(count / 32)] = 0xFF; }},
        length("a bit short", [](std::int64_t n) { return n - 1; }),
        length("a byte short", [](std::int64_t n) { return n - 8; }),
        length("cut half way", [](std::int64_t n) { return n / 2; }),
        length("only the header", [](std::int64_t) { return 120; }),
        length("a bit more", [](std::int64_t n) { return n + 1; }),
        length("a byte more", [](std::int64_t n) { return n + 8; }),
    };
}

// The ranges to corrupt: blocks of three encoders, of text, runs and noise.
std::vector<std::pair<Bytes, std::int64_t>> CorruptionSamples() {
    // Each pair is a block's bits from bit 0 and their count. Three contents by three encoders
    // give nine samples, and failures name them by their number in this order.
    std::vector<std::pair<Bytes, std::int64_t>> samples;
    for (const QByteArray& content :
         {WordsContent(30'000, 12), RunsContent(30'000, 13), RandomContent(20'000, 14)}) {
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"/usr/bin/bzip2", "-1", "-c"},
              std::vector<std::string>{"/usr/bin/lbzip2", "-9", "-n", "1", "-c"}}) {
            const QByteArray stream = CompressedBy(command, content);
            // No content is over 30,000 bytes, so the first block holds all of it.
            const Range block = BlocksOf(stream).at(0);
            BitWriter writer;
            // Copies the block out of its stream so that it starts at bit 0, where the fixed
            // positions in CorruptionTable count from.
            writer.PutBits(Data(stream), block.start, block.end - block.start);
            samples.emplace_back(writer.Take(), block.end - block.start);
        }
        // The publisher's encoder gives a bare block already, so nothing has to be cut out.
        const CompressedBlock block = CompressBlock(content);
        samples.emplace_back(block.bits, std::int64_t(block.bitCount));
    }
    return samples;
}

// Decodes at level 9 whatever the encoder's level was: the higher limit takes blocks of every
// level, and the samples are far below it.
void ExpectSameVerdict(const Bytes& bits, std::int64_t count, std::uint32_t crc,
                       const std::string& what) {
    const DecodedBlock lib = LibBz2Block(bits.data(), 0, count, 9, crc);
    const DecodedBlock own = OwnBlock(bits.data(), 0, count, 9, crc);
    // Verdicts must agree both ways. A block that libbz2 takes and BlockDecoder leaves to it would
    // fail here; such forms belong in the limits test, which has a verdict for each.
    EXPECT_EQ(own.valid, lib.valid) << what;
    if (own.valid && lib.valid) {
        EXPECT_EQ(own.output, lib.output) << what;
    }
}

TEST(BlockDecoder, RefusesCorruptedBlocksAsLibbz2Does) {
    const std::vector<Corruption> table = CorruptionTable();
    // One generator serves all samples, so adding a sample or a round changes what the sweeps
    // after it do.
    std::mt19937 random(15);
    int sample = 0;
    for (const auto& [original, bits] : CorruptionSamples()) {
        ++sample;
        // Read from the untouched bits, so the decoders are told the right CRC even when the
        // change hits that field.
        const auto crc = std::uint32_t(ReadBits(original.data(), kMagicBits, 32));
        // The unchanged block is tried first: if it fails, the failures that follow say nothing
        // about the corruption.
        ExpectSameVerdict(original, bits, crc, "unchanged, sample " + std::to_string(sample));
        for (const Corruption& corruption : table) {
            Bytes changed = original;
            // Room for the entries that lengthen the range, of which the longest adds 8 bits.
            changed.resize(changed.size() + 2);
            std::int64_t count = bits;
            corruption.apply(changed, count);
            ExpectSameVerdict(changed, count, crc,
                              corruption.name + ", sample " + std::to_string(sample));
        }
        // A seeded sweep: single bits flipped, bytes changed, ranges cut, anywhere.
        for (int round = 0; round < 60; ++round) {
            // No spare bytes are needed in the sweep, since count only stays or shrinks.
            Bytes changed = original;
            std::int64_t count = bits;
            const std::int64_t at = std::int64_t(random() % std::uint64_t(bits));
            // The kinds take turns, so 60 rounds give 20 of each.
            const int kind = round % 3;
            if (kind == 0) changed[std::size_t(at / 8)] ^= std::uint8_t(0x80 >> (at % 8));
            // The random byte may equal the old one. The block is then unchanged and both decoders
            // should take it.
            if (kind == 1) changed[std::size_t(at / 8)] = std::uint8_t(random());
            // at can be 0, which leaves an empty range.
            if (kind == 2) count = at;
            ExpectSameVerdict(changed, count, crc,
                              "sweep " + std::to_string(round) + " at " + std::to_string(at) +
                                  ", sample " + std::to_string(sample));
        }
    }
}

}  // namespace
}  // namespace valdmoor::test
