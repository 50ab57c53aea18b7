// The bzip2 block encoder of valdmoor-publish: its blocks must decode, byte for byte, with
// libbz2 and with the bzip2 program, on the inputs that exercise its corners (runs at the
// run-length limits, periodic blocks, which sort rotations that are equal, the smallest and
// largest alphabets); its rotation sort must match a sort of the rotations themselves; its codes
// must stay within bzip2's length limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "RunProgram.h"
#include "TempTree.h"
#include "bzip2/encode/Bzip2Blocks.h"
#include "bzip2/encode/HuffmanCode.h"
#include "bzip2/encode/RotationSort.h"

namespace valdmoor::publish {
namespace {

std::string OneBlockStream(BlockCompressor& compressor, const std::string& content) {
    Bzip2StreamWriter writer;
    writer.Add(compressor.Compress(content));
    writer.Finish();
    std::vector<std::uint8_t> bytes = writer.TakePending();
    return std::string(bytes.begin(), bytes.end());
}

std::string Random(std::size_t n, unsigned seed, unsigned alphabet = 256) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>('a' + random() % alphabet);
    return s;
}

std::string Repeated(const std::string& unit, std::size_t n) {
    std::string s;
    while (s.size() < n) s += unit;
    s.resize(n);
    return s;
}

// Runs of every length from 1 to 600, so that runs end just below, at and past 4 and 255.
std::string RunsOfEveryLength() {
    std::string s;
    for (std::size_t length = 1; length <= 600; ++length)
        s.append(length, static_cast<char>('a' + length % 3));
    return s;
}

std::string Numbers(std::size_t n) {
    std::string s;
    for (unsigned i = 1; s.size() < n; ++i) s += std::to_string(i) + "\n";
    s.resize(n);
    return s;
}

std::string EveryByte(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

TEST(BlockEncoder, BlocksDecodeWithLibbz2AndTheBzip2Program) {
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"one byte", "x"},
        {"two bytes", "ba"},
        {"one byte three times", "aaa"},
        {"one byte four times", "aaaa"},
        {"one byte five times", "aaaaa"},
        {"a run of 255", std::string(255, 'z')},
        {"a run of 256", std::string(256, 'z')},
        {"a run of 259", std::string(259, 'z')},
        {"all one byte, a whole block", std::string(kBlockInput, '\0')},
        {"runs of every length", RunsOfEveryLength()},
        {"period two", Repeated("ab", 10'001)},
        {"period two, whole repeats", Repeated("ab", 10'000)},
        {"period seven, whole repeats", Repeated("abcabca", 7 * 9'999)},
        {"a block that is one unit repeated, unit not least first", Repeated("ba", 6)},
        {"periodic with runs", Repeated("aaaaab", 600'000)},
        {"two symbols at random", Random(100'000, 1, 2)},
        {"random bytes, a whole block", Random(kBlockInput, 2)},
        {"every byte value", EveryByte(kBlockInput)},
        {"decimal numbers, a whole block", Numbers(kBlockInput)},
        {"text", "the quick brown fox jumps over the lazy dog; the quick brown fox"},
    };
    test::TempTree folder;
    BlockCompressor compressor;  // one for all, as a worker keeps it
    for (const Case& c : cases) {
        const std::string stream = OneBlockStream(compressor, c.content);
        std::string decoded;
        ASSERT_NO_THROW(decoded = test::Bunzip2(stream)) << c.what;
        EXPECT_TRUE(decoded == c.content) << c.what << ": libbz2";

        const auto file = folder.Path() / "block.bz2";
        test::WriteFile(file, stream);
        const test::ProgramResult bunzip = test::RunProgram({"/usr/bin/bzip2", "-dc", file});
        EXPECT_EQ(bunzip.exitStatus, 0) << c.what << ": " << bunzip.err;
        EXPECT_TRUE(bunzip.out == c.content) << c.what << ": bzip2 -d";
    }
}

// Blocks pieced together from runs (of lengths around the run-length limits), repeats of what
// came before and noise over few letters, at every size up to a few kilobytes: they put runs
// at every offset of the run-length pass's eight-byte steps and near its end.
std::string Pieced(std::mt19937& random, std::size_t n) {
    std::string s;
    const char letters[] = "ab\x00\xff";
    while (s.size() < n) {
        switch (random() % 3) {
            case 0: {
                static const std::size_t lengths[] = {1, 3, 4, 5, 8, 254, 255, 256, 259, 510};
                s.append(lengths[random() % 10], letters[random() % 4]);
                break;
            }
            case 1:
                if (!s.empty()) s += s.substr(random() % s.size(), 1 + random() % 40);
                break;
            default:
                for (unsigned k = random() % 20; k > 0; --k) s += letters[random() % 4];
        }
    }
    s.resize(n);
    return s;
}

TEST(BlockEncoder, PiecedBlocksOfEverySizeDecode) {
    std::mt19937 random(11);
    BlockCompressor compressor;
    for (int i = 0; i < 400; ++i) {
        const std::string content = Pieced(random, 1 + random() % 4000);
        std::string decoded;
        ASSERT_NO_THROW(decoded = test::Bunzip2(OneBlockStream(compressor, content))) << i;
        ASSERT_TRUE(decoded == content) << i << ": " << content.size() << " bytes";
    }
}

TEST(BlockEncoder, CompressesAboutAsWellAsBzip2) {
    // Not the same bytes as libbz2, but no worse than a few per cent on ordinary data.
    BlockCompressor compressor;
    for (const std::string& content : {Numbers(kBlockInput), Random(kBlockInput, 3, 64)}) {
        const std::size_t ours = OneBlockStream(compressor, content).size();
        const std::size_t theirs = test::Bzip2(content).size();
        EXPECT_LT(ours, theirs * 103 / 100) << ours << " against " << theirs;
    }
}

// The last column and the block's row from sorting the rotations themselves.
std::pair<std::string, std::vector<std::size_t>> SortedRotations(const std::string& block) {
    const std::size_t n = block.size();
    std::vector<std::string> rotations;
    for (std::size_t i = 0; i < n; ++i) rotations.push_back(block.substr(i) + block.substr(0, i));
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rotations[a] < rotations[b]; });
    std::string last;
    std::vector<std::size_t> rowsOfBlock;  // more than one when rotations equal the block
    for (std::size_t r = 0; r < n; ++r) {
        last += rotations[order[r]].back();
        if (rotations[order[r]] == block) rowsOfBlock.push_back(r);
    }
    return {last, rowsOfBlock};
}

TEST(RotationSort, MatchesSortingTheRotationsForEveryShortBinaryBlock) {
    // Every block over {a, b} up to 12 bytes: every periodic block, every block whose suffix
    // is also its prefix, every place of the least rotation.
    RotationSorter sorter;
    for (std::size_t n = 1; n <= 12; ++n) {
        for (std::uint32_t bits = 0; bits < (1u << n); ++bits) {
            std::string block(n, 'a');
            for (std::size_t i = 0; i < n; ++i)
                if (bits & (1u << i)) block[i] = 'b';
            const auto [last, rows] = SortedRotations(block);
            std::string ours(n, '\0');
            const std::uint32_t row =
                sorter.Transform({reinterpret_cast<const std::uint8_t*>(block.data()), n},
                                 reinterpret_cast<std::uint8_t*>(ours.data()));
            ASSERT_EQ(ours, last) << block;
            EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << block;
        }
    }
}

TEST(RotationSort, LeastRotationOfRandomBlocks) {
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        const std::string block = Random(1 + random() % 40, random(), 1 + random() % 3);
        std::string least = block;
        std::size_t at = 0;
        for (std::size_t k = 1; k < block.size(); ++k) {
            const std::string rotation = block.substr(k) + block.substr(0, k);
            if (rotation < least) least = rotation, at = k;
        }
        EXPECT_EQ(
            LeastRotation({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()}), at)
            << block;
    }
}

TEST(HuffmanCode, LengthsStayWithinTheLimitAndFormAPrefixCode) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> frequencies;
    } cases[] = {
        {"two symbols", {5, 1}},
        {"one symbol used", std::vector<std::uint32_t>(258, 0)},
        {"even", std::vector<std::uint32_t>(258, 100)},
        {"Fibonacci, deeper than 17 unlimited", {}},
    };
    cases[1].frequencies[3] = 900'000;
    for (std::uint32_t a = 1, b = 1; cases[3].frequencies.size() < 40; b += a, a = b - a)
        cases[3].frequencies.push_back(a);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> lengths(c.frequencies.size());
        MakeCodeLengths(c.frequencies, 17, lengths);
        double kraft = 0;
        for (std::uint8_t length : lengths) {
            EXPECT_GE(length, 1) << c.what;
            EXPECT_LE(length, 17) << c.what;
            kraft += std::ldexp(1.0, -length);
        }
        EXPECT_LE(kraft, 1.0) << c.what;
    }
}

}  // namespace
}  // namespace valdmoor::publish
