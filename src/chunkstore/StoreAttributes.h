#pragma once
// The attributes a file's element in files.xml carries to point into the store (readers that do
// not know them ignore them; the signature covers them):
//   chunks="<64 hex>"                          the SHA-256 of the file's index, for a file of more
//                                              than one chunk
//   chunk="<32 hex pack id>:<offset>:<stored length>"   where the one frame of a single-chunk
//                                              file lies
//   patches="<old md5>:<size>:<sha256> ..."    one per old version a delta starts from
// and one on the root element, for a store with a dictionary (ChunkDictionary.h):
//   dictionary="<64 hex>"                      the SHA-256 of the dictionary (and so its name)
// Writers give lower-case hex and plain decimals; readers take exactly that shape (either case of
// hex) and refuse anything else, whole. Pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chunkstore/ChunkIds.h"
#include "common/Md5.h"
#include "common/Sha256.h"

namespace valdmoor::chunkstore {

inline constexpr std::string_view kChunksAttribute = "chunks";
inline constexpr std::string_view kChunkAttribute = "chunk";
inline constexpr std::string_view kPatchesAttribute = "patches";
inline constexpr std::string_view kDictionaryAttribute = "dictionary";

struct InlineChunk {
    PackId pack{};
    std::uint64_t offset = 0;
    std::uint32_t storedLength = 0;  // never 0

    bool operator==(const InlineChunk&) const = default;
};

struct PatchOffer {
    Digest oldMd5{};
    std::uint64_t size = 0;  // of the patch file
    Sha256Digest sha256{};   // of the patch file

    bool operator==(const PatchOffer&) const = default;
};

std::string FormatChunksAttribute(const Sha256Digest& index);
std::optional<Sha256Digest> ParseChunksAttribute(std::string_view text);

std::string FormatDictionaryAttribute(const Sha256Digest& dictionary);
std::optional<Sha256Digest> ParseDictionaryAttribute(std::string_view text);

std::string FormatChunkAttribute(const InlineChunk& chunk);
std::optional<InlineChunk> ParseChunkAttribute(std::string_view text);

// Offers separated by single spaces; an empty text is an empty list. The parser refuses two
// offers from the same old version.
std::string FormatPatchesAttribute(std::span<const PatchOffer> offers);
std::optional<std::vector<PatchOffer>> ParsePatchesAttribute(std::string_view text);

}  // namespace valdmoor::chunkstore
