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

struct ZSTD_DCtx_s;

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

// ApplyPatch for a patch that arrives in pieces: Feed is given the patch's bytes from its start
// as far as they have arrived, each time more did, and decodes what it has not yet, handing on
// stretches as ApplyPatch does; Finished says whether the patch of that many bytes in all was
// exactly one frame that made newFile. What ApplyPatch refuses, these refuse (Feed's false as
// soon as the bytes show it). oldFile and newFile must outlive the object.
class PatchDecoder {
  public:
    PatchDecoder(std::span<const std::uint8_t> oldFile, std::span<std::uint8_t> newFile);
    ~PatchDecoder();
    PatchDecoder(const PatchDecoder&) = delete;
    PatchDecoder& operator=(const PatchDecoder&) = delete;

    bool Feed(std::span<const std::uint8_t> arrived, const PatchOutput& produced = {});
    bool Finished(std::size_t patchSize) const;

  private:
    bool Decode(std::span<const std::uint8_t> arrived, const PatchOutput& produced);

    std::span<const std::uint8_t> oldFile_;
    std::span<std::uint8_t> newFile_;
    ZSTD_DCtx_s* context_ = nullptr;
    bool failed_ = false;
    bool checked_ = false;   // the frame's header was read and states newFile's size
    std::size_t fed_ = 0;    // patch bytes decoded so far
    std::size_t given_ = 0;  // newFile bytes handed on so far
    std::size_t left_ = 1;   // ZSTD_decompressStream's last hint; 0 once the frame ended
};

}  // namespace valdmoor::chunkstore
