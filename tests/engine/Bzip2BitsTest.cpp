// Copying a run of bits into a stream at any bit position, against putting the same bits one at
// a time.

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

}  // namespace
}  // namespace valdmoor::test
