#include <gtest/gtest.h>

#include "SampleBytes.h"
#include "chunkstore/PrefixPatch.h"
#include "chunkstore/ZstdFrame.h"

namespace valdmoor::chunkstore {
namespace {

using test::SampleBytes;

std::vector<std::uint8_t> Compressed(std::span<const std::uint8_t> raw, int level = 3) {
    std::vector<std::uint8_t> frame;
    FrameCompressor compressor(level);
    EXPECT_TRUE(compressor.Compress(raw, frame));
    return frame;
}

TEST(ZstdFrame, DecodesBackIntoABufferOfTheRawLength) {
    FrameCompressor compressor(kDefaultChunkLevel);
    FrameDecompressor decompressor;
    std::vector<std::uint8_t> frame;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}}) {
        const std::vector<std::uint8_t> raw = SampleBytes(size, 7);
        ASSERT_TRUE(compressor.Compress(raw, frame));
        std::vector<std::uint8_t> back(size, 0xcc);
        EXPECT_TRUE(decompressor.Decompress(frame, back)) << size;
        EXPECT_EQ(back, raw);
    }
}

TEST(ZstdFrame, RefusesAFrameThatIsNotExactlyTheChunk) {
    const std::vector<std::uint8_t> raw = SampleBytes(50000, 8);
    const std::vector<std::uint8_t> frame = Compressed(raw);
    std::vector<std::uint8_t> damaged = frame;
    damaged[damaged.size() / 2] ^= 0x10;
    std::vector<std::uint8_t> trailing = frame;
    trailing.insert(trailing.end(), frame.begin(), frame.end());
    const std::vector<std::uint8_t> cut(frame.begin(), frame.end() - 3);
    FrameDecompressor decompressor;
    std::vector<std::uint8_t> back(raw.size());
    for (const auto& bad : {damaged, trailing, cut})
        EXPECT_FALSE(decompressor.Decompress(bad, back)) << bad.size();
    std::vector<std::uint8_t> shorter(raw.size() - 1), longer(raw.size() + 1);
    EXPECT_FALSE(decompressor.Decompress(frame, shorter));
    EXPECT_FALSE(decompressor.Decompress(frame, longer));
    EXPECT_TRUE(decompressor.Decompress(frame, back)) << "the context survives refusals";
}

// The new version moves a region from the start of the file to past the old file's length: a
// patch finds it only with a window covering both versions.
TEST(PrefixPatch, RebuildsTheNewVersionFromTheOldAtAFractionOfItsSize) {
    const std::vector<std::uint8_t> oldFile = SampleBytes(3 << 20, 9);
    std::vector<std::uint8_t> newFile(oldFile.begin() + (1 << 20), oldFile.end());
    const std::vector<std::uint8_t> fresh = SampleBytes(20000, 10);
    newFile.insert(newFile.begin() + 500000, fresh.begin(), fresh.end());
    newFile.insert(newFile.end(), oldFile.begin(), oldFile.begin() + (1 << 20));

    std::vector<std::uint8_t> patch;
    ASSERT_TRUE(MakePatch(oldFile, newFile, kDefaultPatchLevel, patch));
    EXPECT_LT(patch.size(), Compressed(fresh, 19).size() + 4096);
    std::vector<std::uint8_t> rebuilt(newFile.size());
    ASSERT_TRUE(ApplyPatch(oldFile, patch, rebuilt));
    EXPECT_EQ(rebuilt, newFile);
}

TEST(PrefixPatch, RefusesAPatchForAnotherSizeOrDamaged) {
    const std::vector<std::uint8_t> oldFile = SampleBytes(200000, 11);
    std::vector<std::uint8_t> newFile = oldFile;
    newFile[1000] ^= 1;
    std::vector<std::uint8_t> patch;
    ASSERT_TRUE(MakePatch(oldFile, newFile, kDefaultPatchLevel, patch));
    std::vector<std::uint8_t> shorter(newFile.size() - 1), exact(newFile.size());
    EXPECT_FALSE(ApplyPatch(oldFile, patch, shorter));
    std::vector<std::uint8_t> cut(patch.begin(), patch.end() - 1);
    EXPECT_FALSE(ApplyPatch(oldFile, cut, exact));
    std::vector<std::uint8_t> trailing = patch;
    trailing.push_back(0);
    EXPECT_FALSE(ApplyPatch(oldFile, trailing, exact));
    EXPECT_TRUE(ApplyPatch(oldFile, patch, exact));
    EXPECT_EQ(exact, newFile);
}

// The rebuilt bytes are handed on in order as they become final, stretch after stretch of the
// new file itself; a receiver that refuses one ends the decoding.
TEST(PrefixPatch, HandsOnTheNewFileInOrderWhileDecoding) {
    const std::vector<std::uint8_t> oldFile = SampleBytes(3 << 20, 14);
    std::vector<std::uint8_t> newFile = oldFile;
    const std::vector<std::uint8_t> fresh = SampleBytes(300000, 15);
    newFile.insert(newFile.begin() + 1000000, fresh.begin(), fresh.end());
    std::vector<std::uint8_t> patch;
    ASSERT_TRUE(MakePatch(oldFile, newFile, kDefaultPatchLevel, patch));

    std::vector<std::uint8_t> rebuilt(newFile.size());
    std::vector<std::uint8_t> handed;
    int stretches = 0;
    ASSERT_TRUE(ApplyPatch(oldFile, patch, rebuilt, [&](std::span<const std::uint8_t> stretch) {
        EXPECT_EQ(stretch.data(), rebuilt.data() + handed.size());
        handed.insert(handed.end(), stretch.begin(), stretch.end());
        ++stretches;
        return true;
    }));
    EXPECT_EQ(handed, newFile);
    EXPECT_GT(stretches, 1);

    int calls = 0;
    EXPECT_FALSE(ApplyPatch(oldFile, patch, rebuilt,
                            [&](std::span<const std::uint8_t>) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

// A patch decoded as it arrives, in pieces of any size (a byte at a time included, so that even
// the frame's header comes in parts), rebuilds what the whole patch does, and refuses what it
// refuses: bytes past the frame as soon as they come, a patch cut short at the end.
TEST(PrefixPatch, DecodesAPatchAsItArrivesInPiecesOfAnySize) {
    const std::vector<std::uint8_t> oldFile = SampleBytes(1 << 20, 16);
    std::vector<std::uint8_t> newFile = oldFile;
    const std::vector<std::uint8_t> fresh = SampleBytes(100000, 17);
    newFile.insert(newFile.begin() + 300000, fresh.begin(), fresh.end());
    std::vector<std::uint8_t> patch;
    ASSERT_TRUE(MakePatch(oldFile, newFile, kDefaultPatchLevel, patch));
    std::vector<std::uint8_t> trailing = patch;
    trailing.push_back(0);

    // Feeds bytes in pieces of piece bytes; gives Feed's verdicts together and Finished's.
    const auto stream = [&](const std::vector<std::uint8_t>& bytes, std::size_t piece,
                            std::size_t total, std::vector<std::uint8_t>& rebuilt) {
        PatchDecoder decoder(oldFile, rebuilt);
        bool fed = true;
        for (std::size_t end = std::min(piece, bytes.size());;
             end = std::min(end + piece, bytes.size())) {
            fed = decoder.Feed(std::span(bytes).first(end)) && fed;
            if (end == bytes.size()) break;
        }
        return fed && decoder.Finished(total);
    };
    for (const std::size_t piece :
         {std::size_t(1), std::size_t(7), std::size_t(4096), std::size_t(100000), patch.size()}) {
        SCOPED_TRACE(piece);
        std::vector<std::uint8_t> rebuilt(newFile.size());
        EXPECT_TRUE(stream(patch, piece, patch.size(), rebuilt));
        EXPECT_EQ(rebuilt, newFile);
        EXPECT_FALSE(stream(trailing, piece, trailing.size(), rebuilt));
        const std::vector<std::uint8_t> cut(patch.begin(), patch.end() - 1);
        EXPECT_FALSE(stream(cut, piece, cut.size(), rebuilt));
        std::vector<std::uint8_t> shorter(newFile.size() - 1);
        EXPECT_FALSE(stream(patch, piece, patch.size(), shorter));
    }
}

// A patch whose window is larger than its two versions need would make the decoder hold more
// than both files; it is refused.
TEST(PrefixPatch, RefusesAWindowLargerThanTheVersionsNeed) {
    const std::vector<std::uint8_t> small = SampleBytes(4096, 12);
    const std::vector<std::uint8_t> large = SampleBytes(4 << 20, 13);
    std::vector<std::uint8_t> patch;
    ASSERT_TRUE(MakePatch(large, small, kDefaultPatchLevel, patch));
    std::vector<std::uint8_t> out(small.size());
    EXPECT_FALSE(ApplyPatch(std::span(large).first(1000), patch, out));
    EXPECT_TRUE(ApplyPatch(large, patch, out));
}

}  // namespace
}  // namespace valdmoor::chunkstore
