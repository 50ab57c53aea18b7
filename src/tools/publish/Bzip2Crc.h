#pragma once
// The CRC-32 that bzip2 stores for each block: polynomial 0x04C11DB7, most significant bit
// first, starting from all ones and inverted at the end, over the block's original bytes.
// A pure function; any thread.

#include <cstdint>
#include <span>

namespace valdmoor::publish {

std::uint32_t Bzip2BlockCrc(std::span<const std::uint8_t> data);

}  // namespace valdmoor::publish
