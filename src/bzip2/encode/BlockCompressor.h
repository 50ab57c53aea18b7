#pragma once
// One bzip2 block (level 9) from up to kBlockInput bytes, standing alone so that the blocks of
// a file can be compressed on several threads and joined into one stream (Bzip2Blocks.h).
//
// The steps are bzip2's: runs of four to 255 equal bytes shortened, the Burrows-Wheeler
// transform of the block's rotations (RotationSort.h), move-to-front with zero runs written
// in base two, and Huffman tables chosen per group of 50 symbols (CodingTables.h). The output
// decodes with any bzip2 decoder; it need not be the bytes libbz2 would write.
//
// A BlockCompressor belongs to one thread and keeps its buffers (some 15 bytes per input byte,
// 10 MB for a full block) from one block to the next: a worker compressing block after block
// allocates nothing, so the workers do not fault fresh pages in, which the kernel serialises.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bzip2/encode/RotationSort.h"

namespace valdmoor {

// Input that always fits in one block of level 9, even after the run-length pass, which can
// grow input by a quarter (900,000 - 19 bytes per block).
constexpr std::size_t kBlockInput = 700'000;

struct CompressedBlock {
    std::vector<std::uint8_t> bits;  // the block, most significant bit first
    std::uint64_t bitCount = 0;      // bits beyond this in the last byte are not part of it
    std::uint32_t crc = 0;           // the block's CRC as stored in its header
};

class BlockCompressor {
  public:
    BlockCompressor() = default;
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // Compresses 1 to kBlockInput bytes into one block, starting with the block's magic;
    // throws std::runtime_error when the input is out of range or the sort fails.
    CompressedBlock Compress(std::span<const char> data);

  private:
    void ShortenRuns(std::span<const std::uint8_t> data);
    void MoveToFront(const bool (&used)[256]);

    std::vector<std::uint8_t> shortened_;  // after the run-length pass
    std::vector<std::uint8_t> last_;       // the transform's last column
    std::vector<std::uint16_t> symbols_;   // move-to-front output, then end of block
    std::vector<std::uint32_t> frequencies_;
    int alphabet_ = 0;
    RotationSorter sorter_;
    std::vector<std::uint8_t> out_;
};

// One block with a compressor of its own (see BlockCompressor::Compress).
CompressedBlock CompressBlock(std::span<const char> data);

}  // namespace valdmoor
