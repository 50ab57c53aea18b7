#include <gtest/gtest.h>

#include <random>
#include <string>

#include "SampleBytes.h"
#include "chunkstore/ChunkDictionary.h"
#include "chunkstore/ZstdFrame.h"

namespace valdmoor::chunkstore {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Small enough for the few samples a test trains on.
constexpr std::size_t kSmallDictionary = 16u << 10;

// Small files of one game: lines of words from one vocabulary, each file its own choice.
std::vector<Bytes> GameTexts(std::size_t count, std::size_t size, std::uint32_t seed) {
    std::mt19937 vocabularyRandom(1);
    std::vector<std::string> words(800);
    for (std::string& word : words)
        for (std::size_t n = 3 + vocabularyRandom() % 8; n-- > 0;)
            word += char('a' + vocabularyRandom() % 26);
    std::mt19937 random(seed);
    std::vector<Bytes> texts(count);
    for (Bytes& text : texts) {
        while (text.size() < size) {
            const std::string& word = words[std::min(random() % 800, random() % 800)];
            text.insert(text.end(), word.begin(), word.end());
            text.push_back(random() % 9 == 0 ? '\n' : ' ');
        }
        text.resize(size);
    }
    return texts;
}

std::vector<std::span<const std::uint8_t>> Spans(const std::vector<Bytes>& all) {
    return {all.begin(), all.end()};
}

std::unique_ptr<FrameDictionary> Trained(std::uint32_t seed) {
    const std::vector<Bytes> samples = GameTexts(400, 4096, seed);
    auto dictionary = std::make_unique<FrameDictionary>(
        TrainDictionary(Spans(samples), kSmallDictionary, kDefaultChunkLevel));
    EXPECT_TRUE(dictionary->Valid());
    return dictionary;
}

std::size_t StoredBytes(const std::vector<Bytes>& chunks, const FrameDictionary* dictionary) {
    FrameCompressor compressor(kDefaultChunkLevel, dictionary);
    std::size_t total = 0;
    Bytes frame;
    for (const Bytes& chunk : chunks) {
        EXPECT_TRUE(compressor.Compress(chunk, frame));
        total += frame.size();
    }
    return total;
}

// The point of the dictionary: small chunks of a game's texts store in fewer bytes with it.
TEST(ChunkDictionary, StoresSmallChunksOfOneGameInFewerBytes) {
    const auto dictionary = Trained(2);
    const std::vector<Bytes> chunks = GameTexts(50, 8192, 3);
    EXPECT_LT(StoredBytes(chunks, dictionary.get()) * 10, StoredBytes(chunks, nullptr) * 8);
}

// Frames made with the dictionary decode only with it; frames made without decode whether or
// not a decompressor holds one, so a store may mix both.
TEST(ChunkDictionary, FramesNameTheDictionaryTheyNeed) {
    const auto dictionary = Trained(4);
    const auto other = Trained(5);
    ASSERT_NE(dictionary->Id(), other->Id());
    const Bytes raw = GameTexts(1, 20000, 6).front();
    Bytes withFrame, withoutFrame;
    FrameCompressor with(kDefaultChunkLevel, dictionary.get());
    FrameCompressor without(kDefaultChunkLevel);
    ASSERT_TRUE(with.Compress(raw, withFrame));
    ASSERT_TRUE(without.Compress(raw, withoutFrame));
    EXPECT_EQ(FrameDictionaryId(withFrame), dictionary->Id());
    EXPECT_EQ(FrameDictionaryId(withoutFrame), 0u);

    struct Case {
        const char* name;
        const Bytes& frame;
        const FrameDictionary* given;
        bool decodes;
    };
    const Case cases[] = {
        {"with, given it", withFrame, dictionary.get(), true},
        {"with, given none", withFrame, nullptr, false},
        {"with, given another", withFrame, other.get(), false},
        {"without, given none", withoutFrame, nullptr, true},
        {"without, given one", withoutFrame, dictionary.get(), true},
    };
    for (const Case& c : cases) {
        FrameDecompressor decompressor(c.given);
        Bytes back(raw.size());
        EXPECT_EQ(decompressor.Decompress(c.frame, back), c.decodes) << c.name;
        if (c.decodes) {
            EXPECT_EQ(back, raw) << c.name;
        }
    }
}

// One compressor with a dictionary makes the same frame for the same chunk every time, however
// many frames came between: a republish stores a chunk as the first publish did.
TEST(ChunkDictionary, TheSameChunkMakesTheSameFrame) {
    const auto dictionary = Trained(7);
    const std::vector<Bytes> chunks = GameTexts(3, 10000, 8);
    FrameCompressor compressor(kDefaultChunkLevel, dictionary.get());
    Bytes first, again;
    ASSERT_TRUE(compressor.Compress(chunks[0], first));
    ASSERT_TRUE(compressor.Compress(chunks[1], again));
    ASSERT_TRUE(compressor.Compress(chunks[2], again));
    ASSERT_TRUE(compressor.Compress(chunks[0], again));
    EXPECT_EQ(again, first);
    FrameCompressor fresh(kDefaultChunkLevel, dictionary.get());
    ASSERT_TRUE(fresh.Compress(chunks[0], again));
    EXPECT_EQ(again, first);
}

TEST(ChunkDictionary, RefusesBytesThatAreNoDictionaryAndTrainsNoneFromTooLittle) {
    const auto dictionary = Trained(9);
    Bytes damaged(dictionary->Bytes().begin(), dictionary->Bytes().end());
    damaged[0] ^= 1;
    for (const Bytes& bad : {Bytes{}, test::RandomBytes(4096, 1), damaged})
        EXPECT_FALSE(FrameDictionary(bad).Valid()) << bad.size();
    const std::vector<Bytes> few = GameTexts(2, 100, 10);
    EXPECT_TRUE(TrainDictionary(Spans(few), kSmallDictionary, kDefaultChunkLevel).empty());
}

// Slices at even steps through all the files' bytes, whatever their sizes: a slice that a file's
// end cuts short, small files that fall between two steps, and every file when the sample would
// be larger than they are.
TEST(ChunkDictionary, SamplesSlicesAtEvenStepsThroughAllFiles) {
    constexpr std::uint32_t K = kSampleSliceBytes;
    struct Case {
        const char* name;
        std::vector<std::uint64_t> sizes;
        std::size_t sampleBytes;
        std::vector<SampleSlice> slices;
    };
    const Case cases[] = {
        // 12 K in all, 3 slices: a step of 4 K; the third step lands in a small file.
        {"steps", {8 * K, 100, 100, 4 * K - 200}, 3 * K, {{0, 0, K}, {0, 4 * K, K}, {1, 0, 100}}},
        {"cut short at a file's end",
         {4 * K + K / 2, 0, 4 * K - K / 2},
         2 * K,
         {{0, 0, K}, {0, 4 * K, K / 2}}},
        {"fewer bytes than the sample",
         {100, 5000, 1},
         1u << 20,
         {{0, 0, 100}, {1, 0, 5000}, {2, 0, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictionarySlices(c.sizes, c.sampleBytes), c.slices) << c.name;
}

}  // namespace
}  // namespace valdmoor::chunkstore
