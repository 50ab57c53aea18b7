#pragma once
// One bzip2 block decoded two ways for comparison: by libbz2, the range wrapped as a stream of
// that one block (the stream's header, the range, the end mark and the given CRC as the
// stream's) and taken only when libbz2 ends the stream with nothing left over; and by
// BlockDecoder, read out in pieces of a given size. Shared by the tests and the fuzz target.

#include <cstddef>
#include <cstdint>
#include <string>

namespace valdmoor {
class BlockDecoder;
}

namespace valdmoor::test {

struct DecodedBlock {
    bool valid = false;
    // Own: the block's bytes when valid. libbz2: whatever it wrote, all of the block when valid.
    std::string output;
};

DecodedBlock LibBz2Block(const unsigned char* data, int offset, std::int64_t bits, int level,
                         std::uint32_t crc);
DecodedBlock OwnBlock(const unsigned char* data, int offset, std::int64_t bits, int level,
                      std::uint32_t crc, std::size_t piece = 1 << 20);
// The same with a decoder that has decoded (or refused) other blocks before, as a pool's
// worker's has.
DecodedBlock OwnBlockWith(BlockDecoder& decoder, const unsigned char* data, int offset,
                          std::int64_t bits, int level, std::uint32_t crc,
                          std::size_t piece = 1 << 20);

}  // namespace valdmoor::test
