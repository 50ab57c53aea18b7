#pragma once
// The CRC-32 that bzip2 stores for each block: polynomial 0x04C11DB7, most significant bit
// first, starting from all ones and inverted at the end, over the block's original bytes.
// Pure functions; any thread.

#include <array>
#include <cstdint>
#include <span>

namespace valdmoor {

// The byte-at-a-time form: a register reg takes byte b as (reg << 8) ^ table[(reg >> 24) ^ b].
const std::array<std::uint32_t, 256>& Bzip2CrcTable();

std::uint32_t Bzip2BlockCrc(std::span<const std::uint8_t> data);

// The register after data, for a CRC taken piece by piece: start from 0xFFFFFFFF, feed every
// piece in order, invert at the end.
std::uint32_t Bzip2CrcUpdate(std::uint32_t reg, std::span<const std::uint8_t> data);

}  // namespace valdmoor
