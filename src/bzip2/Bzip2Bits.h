#pragma once
// The bit-level pieces of a bzip2 stream: the two 48-bit marks, the stream header, reading bits
// at any position and writing a stream bit by bit (the engine's decoders cut and rejoin streams
// with them, the publisher joins its blocks). Bits are taken most significant first, as bzip2
// writes them.
//
// Plain values and functions, any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace valdmoor {

constexpr std::uint64_t kBlockMagic = 0x314159265359;  // starts every block
constexpr std::uint64_t kEndMagic = 0x177245385090;    // ends the stream, before its CRC
constexpr int kMagicBits = 48;
constexpr int kHeaderBits = 32;  // "BZh" and the block size digit
// No block is longer than this, whatever wrote it: 900,000 symbols of at most 20 bits each, their
// selectors and code tables, with room to spare. A longer run without a mark is not a block.
constexpr std::int64_t kMaxBlockBits = std::int64_t(2500000) * 8;

// The block size digit ('1'..'9') of a stream header, or 0 when data is not one.
int HeaderLevel(const unsigned char* data, std::size_t length);

// count (at most 57) bits of data starting at bit position; data must hold them.
std::uint64_t ReadBits(const unsigned char* data, std::int64_t position, int count);

// The combined stream CRC after one more block.
inline std::uint32_t CombineCrc(std::uint32_t combined, std::uint32_t block) {
    return ((combined << 1) | (combined >> 31)) ^ block;
}

class BitWriter {
  public:
    void Put(std::uint64_t value, int count);  // the low count (at most 57) bits of value
    // count bits of data from bit position on.
    void PutBits(const unsigned char* data, std::int64_t position, std::int64_t count);
    // The stream so far, its last byte padded with zero bits.
    std::vector<unsigned char> Take();
    // The whole bytes so far; the bits of a byte not yet complete stay for the next Put.
    std::vector<unsigned char> TakeWholeBytes();
    // The bits put and not yet taken.
    std::int64_t BitCount() const { return std::int64_t(bytes_.size()) * 8 + pending_; }

  private:
    std::vector<unsigned char> bytes_;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0;  // bits in accumulator_ not yet in bytes_
};

}  // namespace valdmoor
