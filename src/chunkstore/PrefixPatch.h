#pragma once
// Publisher-made deltas: the new version of a file as one zstd frame compressed with the old
// version as its prefix (what `zstd --patch-from` does), with long-distance matching and a
// window that covers both versions, so that a region moved far away still matches. Decoding
// needs the old bytes and a buffer of exactly the new size, which the decoder writes into
// directly (no window of its own, no copy). Pure functions.

#include <cstddef>
#include <cstdint>
#include <functional>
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
// produced, when given, is handed each stretch of newFile as soon as it is final, in order,
// together all of it (so that a caller hashes and writes while the rest decodes); its false stops
// the decoding, and ApplyPatch gives false.
using PatchOutput = std::function<bool(std::span<const std::uint8_t> stretch)>;
bool ApplyPatch(std::span<const std::uint8_t> oldFile, std::span<const std::uint8_t> patch,
                std::span<std::uint8_t> newFile, const PatchOutput& produced = {});

}  // namespace valdmoor::chunkstore
