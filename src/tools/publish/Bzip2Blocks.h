#pragma once
// One bzip2 stream built from blocks compressed independently, so that the blocks of one large
// file can be compressed on several threads and still travel as a single stream (the launcher
// decodes exactly one stream per file).
//
// CompressBlock may run on any thread; a BlockCompressor and a Bzip2StreamWriter belong to one
// thread each.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace valdmoor::publish {

// Input that always fits in one block of level 9, even after bzip2's run-length pass, which can
// grow input by a quarter (900,000 - 19 bytes per block).
constexpr std::size_t kBlockInput = 700'000;

struct CompressedBlock {
    std::vector<std::uint8_t> bits;  // the block, most significant bit first
    std::uint64_t bitCount = 0;      // bits beyond this in the last byte are not part of it
    std::uint32_t crc = 0;           // the block's CRC as stored in its header
};

// Compresses blocks one after the other and keeps libbz2's working memory (some 8 MB at level 9)
// and its output buffer from one block to the next. Allocating that afresh for every block
// makes each worker map and unmap it, and the page faults and TLB shootdowns of many workers
// doing so at once serialise them: small files then compress on about two cores.
class BlockCompressor {
  public:
    BlockCompressor() = default;
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // Compresses 1 to kBlockInput bytes into one block; throws std::runtime_error on failure.
    CompressedBlock Compress(std::span<const char> data);

  private:
    struct Allocation {
        void* memory;
        std::size_t size;
        bool inUse;
    };
    static void* Allocate(void* self, int count, int size);
    static void Release(void* self, void* memory);

    std::vector<char> out_;
    std::vector<std::unique_ptr<char[]>> owned_;
    std::vector<Allocation> allocations_;
};

// One block with a compressor of its own (see BlockCompressor::Compress).
CompressedBlock CompressBlock(std::span<const char> data);

// Writes "BZh9", the blocks in order, and the end-of-stream mark with the combined CRC. Bytes
// are collected in Pending() until the caller takes them with TakePending().
class Bzip2StreamWriter {
  public:
    Bzip2StreamWriter();
    void Add(const CompressedBlock& block);
    void Finish();
    std::vector<std::uint8_t> TakePending();

  private:
    void PutBits(std::uint64_t value, int count);
    void PutBlockBits(const CompressedBlock& block);

    std::vector<std::uint8_t> pending_;
    std::uint64_t accumulator_ = 0;  // bits not yet forming a whole byte, at the low end
    int accumulated_ = 0;
    std::uint32_t combinedCrc_ = 0;
};

}  // namespace valdmoor::publish
