/*
 * Checks the encoding of chunk indexes in both format versions: that an index reads back equal,
 * and that bad input is refused. Most refusal cases take a small sample index, encode it, unpack
 * the zstd frame, alter the raw bytes at known offsets and frame them again, so that the frame
 * itself is sound and the fault lies in the index. The offsets are worked out from the sample's
 * two packs and four chunks, so sample and constants must change together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <tuple>

#include "chunkstore/ChunkIndex.h"
#include "chunkstore/ZstdFrame.h"

namespace valdmoor::chunkstore {
namespace {

// Four chunks that alternate between two packs, chosen near the limits: the third is exactly the
// maximum length, the last is shorter than the minimum, as a file's end may be. The raw lengths
// add up to a file size of 180089.
ChunkIndex SampleIndex() {
    ChunkIndex index;
    index.parameters = {.minimum = 8192, .average = 32768, .maximum = 131072};
    index.packs = {PackId{1, 2, 3}, PackId{0xff, 0xee}};
    const std::uint32_t lengths[] = {40000, 9000, 131072, 17};
    std::uint64_t offset = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        IndexedChunk chunk;
        chunk.id[0] = static_cast<std::uint8_t>(i + 1);
        // A mark in the last byte of the id as well as the first, so that an id cut short or
        // shifted does not compare equal.
        chunk.id[15] = 0xa5;
        chunk.rawLength = lengths[i];
        chunk.pack = i % 2;
        // The last offset lies above 2^40, so a reader or writer that kept only 32 bits of it
        // would fail the comparison.
        chunk.offset = offset + (i == 3 ? (std::uint64_t{1} << 40) : 0);
        chunk.storedLength = lengths[i] / 3 + 1;
        offset += chunk.storedLength;
        index.fileSize += chunk.rawLength;
        index.chunks.push_back(chunk);
    }
    return index;
}

// Sizes the buffer from the content size that the frame states. The checks are EXPECTs, so a
// failure is recorded but the helper still returns.
std::vector<std::uint8_t> Unframe(std::span<const std::uint8_t> frame) {
    std::uint64_t size = 0;
    EXPECT_TRUE(FrameContentSize(frame, size));
    std::vector<std::uint8_t> raw(size);
    FrameDecompressor decompressor;
    EXPECT_TRUE(decompressor.Decompress(frame, raw));
    return raw;
}

std::vector<std::uint8_t> Frame(std::span<const std::uint8_t> raw) {
    std::vector<std::uint8_t> frame;
    FrameCompressor compressor(1);
    EXPECT_TRUE(compressor.Compress(raw, frame));
    return frame;
}

// Overwrites four bytes in place, lowest byte first: 30000, which is 0x7530, is stored as 30 75 00
// 00. The vector does not grow, so at + 4 must not pass its end.
void PutU32(std::vector<std::uint8_t>& raw, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) raw[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Offsets in the decoded index of the sample (two packs, four chunks): the layout the client
// and the publisher agree on.
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kAverageAt = 12;
constexpr std::size_t kPackCountAt = 28;
// The count of packs takes 4 bytes and each pack id 16, so the chunk count is at 28 + 4 + 32 = 64
// and the chunks start at 68.
constexpr std::size_t kChunkCountAt = kPackCountAt + 4 + 2 * 16;
constexpr std::size_t kFirstChunkAt = kChunkCountAt + 4;

// Where the first chunk's fields lie: together in version 1, in columns of four in version 2.
struct FirstChunk {
    std::size_t rawLengthAt, packNumberAt, storedLengthAt;
};
// A chunk takes 36 bytes in either version: id 16, raw length 4, pack number 4, offset 8, stored
// length 4. Version 1 puts the first chunk's raw length at 84, pack number at 88 and stored length
// at 100. In version 2 the four ids fill 68 to 131, so the same fields are at 132, 148 and 196.
FirstChunk FirstChunkOf(std::uint8_t version) {
    if (version == 1) return {kFirstChunkAt + 16, kFirstChunkAt + 20, kFirstChunkAt + 32};
    const std::size_t lengths = kFirstChunkAt + 4 * 16;
    return {lengths, lengths + 4 * 4, lengths + 4 * 4 + 4 * 4 + 4 * 8};
}

// Both versions read back exactly; the version 2 the publisher writes compresses a real index
// (frames back to back in one pack) to less than version 1.
TEST(ChunkIndex, ReadsBackWhatWasWritten) {
    const ChunkIndex index = SampleIndex();
    for (const std::uint8_t version : {std::uint8_t{1}, std::uint8_t{2}}) {
        const std::vector<std::uint8_t> frame = EncodeChunkIndex(index, version);
        ChunkIndex read;
        std::string error;
        ASSERT_TRUE(DecodeChunkIndex(frame, index.fileSize, read, &error)) << error;
        EXPECT_EQ(read, index) << int(version);
        // 68 + 4 * 36 = 212 bytes for both versions: they differ in order, not in size before
        // compression.
        EXPECT_EQ(Unframe(frame).size(), kFirstChunkAt + 4 * 36);
        EXPECT_EQ(Unframe(frame)[kVersionAt], version);
    }
    // Without a version argument the encoder must write the current one.
    EXPECT_EQ(Unframe(EncodeChunkIndex(index))[kVersionAt], kChunkIndexVersion);

    ChunkIndex large;
    large.parameters = index.parameters;
    large.packs = {PackId{7}};
    std::mt19937 random(3);
    for (std::uint32_t c = 0; c < 2000; ++c) {
        IndexedChunk chunk;
        // Random ids do not compress, so what version 2 saves has to come from the other 20 bytes
        // of each chunk.
        for (std::uint8_t& byte : chunk.id) byte = std::uint8_t(random());
        chunk.rawLength = 8192 + random() % 60000;
        chunk.storedLength = chunk.rawLength / 2 + random() % 1000;
        // Each frame begins where the one before it ends, as in a pack written in one go.
        chunk.offset = c == 0 ? 0 : large.chunks.back().offset + large.chunks.back().storedLength;
        large.fileSize += chunk.rawLength;
        large.chunks.push_back(chunk);
    }
    const std::vector<std::uint8_t> second = EncodeChunkIndex(large, 2);
    // In whole numbers, version 2 must be more than a tenth smaller: against 50000 bytes it has to
    // stay under 45000.
    EXPECT_LT(second.size() * 10, EncodeChunkIndex(large, 1).size() * 9);
    ChunkIndex read;
    ASSERT_TRUE(DecodeChunkIndex(second, large.fileSize, read, nullptr));
    EXPECT_EQ(read, large);
}

// One way to spoil the decoded bytes. The second argument tells a case where the first chunk's
// fields lie, so the same case serves both versions.
struct RawDamage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&, const FirstChunk&)> damage;
};

// Each parameter pairs a format version with one damage, so every damage runs against both
// layouts.
class ChunkIndexRefuses : public testing::TestWithParam<std::tuple<std::uint8_t, RawDamage>> {};

// An index comes from outside: each of these is refused with a reason and leaves the caller's
// index as it was, in either version.
TEST_P(ChunkIndexRefuses, ADamagedOrLyingIndex) {
    const auto& [version, damage] = GetParam();
    const ChunkIndex index = SampleIndex();
    std::vector<std::uint8_t> raw = Unframe(EncodeChunkIndex(index, version));
    damage.damage(raw, FirstChunkOf(version));
    ChunkIndex read = SampleIndex();
    // A mark that differs from the sample's real size: if the decoder wrote to its output before
    // refusing, the 7 would be gone.
    read.fileSize = 7;
    std::string error;
    EXPECT_FALSE(DecodeChunkIndex(Frame(raw), index.fileSize, read, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read.fileSize, 7u);
}

// Each value breaks one rule. A cut to 48 bytes leaves one of the two pack ids. 0x10000000 chunks
// need 2^32 bytes for their ids alone, which would wrap to 0 in 32 bits. A count of 3 leaves the
// fourth chunk's bytes over. Pack number 2 is the first outside a table of two. A length of 40001
// is a valid chunk length, but brings the sum to 180090, one more than the file.
INSTANTIATE_TEST_SUITE_P(
    ChunkIndex, ChunkIndexRefuses,
    testing::Combine(
        testing::Values(std::uint8_t{1}, std::uint8_t{2}),
        testing::Values(
            RawDamage{"Empty", [](auto& raw, const FirstChunk&) { raw.clear(); }},
            RawDamage{"CutInTheHeader", [](auto& raw, const FirstChunk&) { raw.resize(20); }},
            RawDamage{"CutInThePackTable",
                      [](auto& raw, const FirstChunk&) { raw.resize(kPackCountAt + 20); }},
            RawDamage{"CutInTheChunkList", [](auto& raw, const FirstChunk&) { raw.pop_back(); }},
            RawDamage{"BytesAfterTheChunkList",
                      [](auto& raw, const FirstChunk&) { raw.push_back(0); }},
            RawDamage{"OtherMagic", [](auto& raw, const FirstChunk&) { raw[0] = 'X'; }},
            RawDamage{"OtherVersion", [](auto& raw, const FirstChunk&) { raw[kVersionAt] = 3; }},
            RawDamage{"ReservedByteSet",
                      [](auto& raw, const FirstChunk&) { raw[kVersionAt + 2] = 1; }},
            RawDamage{"AverageNotAPowerOfTwo",
                      [](auto& raw, const FirstChunk&) { PutU32(raw, kAverageAt, 30000); }},
            RawDamage{"OtherFileSize", [](auto& raw, const FirstChunk&) { raw[20] ^= 1; }},
            RawDamage{"PackCountPastTheEnd",
                      [](auto& raw, const FirstChunk&) { PutU32(raw, kPackCountAt, 0xffffffff); }},
            RawDamage{"ChunkCountPastTheEnd",
                      [](auto& raw, const FirstChunk&) { PutU32(raw, kChunkCountAt, 0x10000000); }},
            RawDamage{"ChunkCountShort",
                      [](auto& raw, const FirstChunk&) { PutU32(raw, kChunkCountAt, 3); }},
            RawDamage{"PackNumberOutsideTheTable",
                      [](auto& raw, const FirstChunk& at) { PutU32(raw, at.packNumberAt, 2); }},
            RawDamage{"EmptyChunk",
                      [](auto& raw, const FirstChunk& at) { PutU32(raw, at.rawLengthAt, 0); }},
            RawDamage{
                "ChunkOverTheMaximum",
                [](auto& raw, const FirstChunk& at) { PutU32(raw, at.rawLengthAt, 1u << 20); }},
            RawDamage{"NoStoredBytes",
                      [](auto& raw, const FirstChunk& at) { PutU32(raw, at.storedLengthAt, 0); }},
            RawDamage{
                "MoreStoredBytesThanZstdCanNeed",
                [](auto& raw, const FirstChunk& at) { PutU32(raw, at.storedLengthAt, 1u << 30); }},
            RawDamage{
                "LengthsNotAddingUpToTheFile",
                [](auto& raw, const FirstChunk& at) { PutU32(raw, at.rawLengthAt, 40001); }})),
    [](const auto& info) {
        // GoogleTest wants unique names of letters and digits, so the cases are named without
        // spaces; the first becomes Version1Empty.
        return "Version" + std::to_string(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

TEST(ChunkIndex, RefusesFramesThatAreNotOneWholeIndexFrame) {
    const ChunkIndex index = SampleIndex();
    const std::vector<std::uint8_t> frame = EncodeChunkIndex(index);
    std::vector<std::uint8_t> damaged = frame;
    // Flips one bit in the middle and keeps the length, unlike the other two.
    damaged[damaged.size() / 2] ^= 0x40;
    std::vector<std::uint8_t> trailing = frame;
    trailing.push_back(0);
    std::vector<std::uint8_t> cut(frame.begin(), frame.end() - 1);
    ChunkIndex read;
    std::string error;
    // The three differ in length, so the size printed on failure tells which one was accepted.
    for (const auto& bad : {damaged, trailing, cut})
        EXPECT_FALSE(DecodeChunkIndex(bad, index.fileSize, read, &error)) << bad.size();
}

// A frame that states more content than any index of the file could hold is refused before
// anything is allocated for it.
TEST(ChunkIndex, RefusesAFrameLargerThanAnIndexOfItsFileCanBe) {
    // A mebibyte of zeros makes a very small frame that still states 1048576 bytes of content, far
    // beyond what a 4096-byte file's index needs.
    const std::vector<std::uint8_t> zeros(1 << 20);
    ChunkIndex read;
    std::string error;
    EXPECT_FALSE(DecodeChunkIndex(Frame(zeros), 4096, read, &error));
    // Zeros would also be refused for their wrong magic, so the reason is checked to show that the
    // size limit was what stopped them.
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

}  // namespace
}  // namespace valdmoor::chunkstore
