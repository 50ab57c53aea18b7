// Copying a run of bits into a stream at any bit position, against putting the same bits one at
// a time; a stream taken in pieces as it is written, against the same stream taken at once.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bzip2/Bzip2Bits.h"

namespace valdmoor::test {
namespace {

TEST(BitWriter, PutBitsAsBitByBitFromAnyPositionToAny) {
    std::mt19937 random{7};
    std::vector<unsigned char> source(64);
    for (unsigned char& byte : source) byte = static_cast<unsigned char>(random());
    // Runs shorter than a byte, around one and two 64-bit words, and long ones.
    for (const std::int64_t count : {0, 1, 7, 8, 9, 63, 64, 65, 127, 128, 129, 300}) {
        for (int pending = 0; pending < 8; ++pending) {
            for (std::int64_t position = 0; position < 8; ++position) {
                BitWriter fast, slow;
                fast.Put(0x55, pending);
                slow.Put(0x55, pending);
                fast.PutBits(source.data(), position, count);
                for (std::int64_t i = 0; i < count; ++i)
                    slow.Put(ReadBits(source.data(), position + i, 1), 1);
                EXPECT_EQ(fast.BitCount(), slow.BitCount());
                EXPECT_EQ(fast.Take(), slow.Take())
                    << "count " << count << " pending " << pending << " position " << position;
            }
        }
    }
}

// The publisher sends a stream's finished bytes on while it writes the rest: the pieces, joined,
// are the stream, wherever a take falls between the puts.
TEST(BitWriter, WholeBytesTakenOnTheWayJoinToTheWholeStream) {
    std::mt19937 random{11};
    std::vector<unsigned char> source(40);
    for (unsigned char& byte : source) byte = static_cast<unsigned char>(random());
    for (const int first : {0, 3, 8, 13}) {
        for (const std::int64_t run : {5, 64, 200}) {
            BitWriter pieces, whole;
            std::vector<unsigned char> joined;
            const auto take = [&] {
                const std::vector<unsigned char> piece = pieces.TakeWholeBytes();
                joined.insert(joined.end(), piece.begin(), piece.end());
            };
            for (BitWriter* writer : {&pieces, &whole}) writer->Put(0x1ABC, first);
            take();
            for (BitWriter* writer : {&pieces, &whole}) writer->PutBits(source.data(), 3, run);
            take();
            for (BitWriter* writer : {&pieces, &whole}) writer->Put(0x5, 3);
            const std::vector<unsigned char> rest = pieces.Take();
            joined.insert(joined.end(), rest.begin(), rest.end());
            EXPECT_EQ(joined, whole.Take()) << "first " << first << " run " << run;
        }
    }
}

}  // namespace
}  // namespace valdmoor::test
