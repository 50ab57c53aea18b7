#pragma once
// Publisher-made deltas: the new version of a file as one zstd frame compressed with the old
// version as its prefix (what `zstd --patch-from` does), with long-distance matching and a
// window that covers both versions, so that a region moved far away still matches. Decoding
// needs the old bytes and a buffer of exactly the new size. Pure functions.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace valdmoor::chunkstore {

// The level the publisher makes patches with (chosen by measurement, see the README).
inline constexpr int kDefaultPatchLevel = 9;

// The window (log2 bytes) a patch between versions of these sizes uses, and the largest one a
// decoder of those sizes accepts: it covers both versions, within libzstd's limits.
int PatchWindowLog(std::uint64_t oldSize, std::uint64_t newSize);

// patch = the new version against the old one. False only when libzstd fails.
bool MakePatch(std::span<const std::uint8_t> oldFile, std::span<const std::uint8_t> newFile,
               int level, std::vector<std::uint8_t>& patch);

// Rebuilds the new version into newFile, whose size is the size expected. False for anything
// but one frame that states that size, needs no larger window than PatchWindowLog allows, and
// decodes against oldFile to exactly that many bytes.
bool ApplyPatch(std::span<const std::uint8_t> oldFile, std::span<const std::uint8_t> patch,
                std::span<std::uint8_t> newFile);

}  // namespace valdmoor::chunkstore
