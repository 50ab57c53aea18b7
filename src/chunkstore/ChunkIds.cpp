/*
 * Names a chunk by its content: the raw bytes are hashed and the digest cut to 16 bytes, so equal
 * bytes get equal ids.
 */
#include "chunkstore/ChunkIds.h"

#include <algorithm>

namespace valdmoor::chunkstore {

std::array<std::uint8_t, 16> ShortDigest(const Sha256Digest& digest) {
    std::array<std::uint8_t, 16> shortened{};
    std::copy_n(digest.begin(), shortened.size(), shortened.begin());
    return shortened;
}

std::optional<ChunkId> ChunkIdOf(std::span<const std::uint8_t> raw) {
    Sha256 sha;
    Sha256Digest digest{};
    if (!sha.Update(raw.data(), raw.size()) || !sha.Final(digest)) return std::nullopt;
    return ShortDigest(digest);
}

}  // namespace valdmoor::chunkstore
