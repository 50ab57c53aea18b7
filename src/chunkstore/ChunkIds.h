#pragma once
// The store's two 16-byte names: a chunk's id, the first 16 bytes of the SHA-256 of its raw
// bytes, and a pack's id, the first 16 bytes of the SHA-256 of the pack file. Pure functions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/Sha256.h"

namespace valdmoor::chunkstore {

using ChunkId = std::array<std::uint8_t, 16>;
using PackId = std::array<std::uint8_t, 16>;

// The first 16 bytes of a SHA-256 digest.
std::array<std::uint8_t, 16> ShortDigest(const Sha256Digest& digest);

// The id of a chunk with these raw bytes; nullopt only when the digest library fails.
std::optional<ChunkId> ChunkIdOf(std::span<const std::uint8_t> raw);

}  // namespace valdmoor::chunkstore
