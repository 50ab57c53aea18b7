// BlockJob, the engine's unit of parallel decoding, on real blocks of a bzip2 -9 stream: what it
// hands over against libbz2's output for the same block.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StreamBlocks.h"
#include "StreamSamples.h"
#include "bzip2/Bzip2Bits.h"
#include "engine/decode/BlockJob.h"

namespace valdmoor::test {
namespace {

using Bytes = std::vector<unsigned char>;

// BlockJob hands over a block it takes in pieces of at most kPiece, whole; one it refuses gives
// nothing. A block whose output is larger than the job may hold is walked twice, and its pieces
// are taken as they come.
TEST(BlockJob, HandsOverTheBytesOfBlocksItTakesOnly) {
    struct Case {
        std::string name;
        QByteArray content;
        int flipBit;  // from the block's start; -1: none
    };
    const std::vector<Case> cases = {
        {"text", WordsContent(500'000, 16), -1},
        {"more than the job holds", QByteArray(30'000'000, 'q'), -1},
        {"corrupt", WordsContent(500'000, 17), 4000},
        // Refused only once its last byte is out: the stored CRC is not the given one.
        {"corrupt, more than the job holds", QByteArray(30'000'000, 'q'), kMagicBits + 5},
    };
    for (const Case& c : cases) {
        const QByteArray stream = CompressedBy({"/usr/bin/bzip2", "-9", "-c"}, c.content);
        const Range block = BlocksOf(stream).at(0);
        const std::string expected = LibBz2Range(stream, block, 9).output;
        const unsigned char* data = Data(stream) + block.start / 8;
        Bytes bytes(data, data + (block.end + 7) / 8 - block.start / 8);
        const int offset = int(block.start % 8);
        const auto crc = std::uint32_t(ReadBits(bytes.data(), offset + kMagicBits, 32));
        if (c.flipBit >= 0) {
            const int bit = offset + c.flipBit;
            bytes[std::size_t(bit / 8)] ^= std::uint8_t(0x80 >> (bit % 8));
        }
        auto job =
            std::make_shared<BlockJob>(std::move(bytes), offset, block.end - block.start, 9, crc);
        std::thread worker([job] { job->Run(); });
        const bool decoded = job->Decoded();
        std::string output;
        std::vector<char> piece;
        while (job->NextPiece(piece)) {
            EXPECT_LE(piece.size(), BlockJob::kPiece) << c.name;
            output.append(piece.begin(), piece.end());
        }
        worker.join();
        EXPECT_EQ(decoded, c.flipBit < 0) << c.name;
        EXPECT_EQ(output, decoded ? expected : std::string()) << c.name;
    }
}

}  // namespace
}  // namespace valdmoor::test
