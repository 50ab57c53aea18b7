#pragma once
// Where the store's files lie in the served tree, relative to the folder of files.xml (the
// client reads them at <base address>/<name>). Every name is derived from the content it names,
// so a name never gets other bytes: packs by their id, indexes by their SHA-256, patches by the
// MD5s of the two versions they join, the dictionary by its SHA-256. Pure functions.

#include <string>
#include <string_view>

#include "chunkstore/ChunkIds.h"
#include "common/Md5.h"
#include "common/Sha256.h"

namespace valdmoor::chunkstore {

inline constexpr std::string_view kStoreFolder = "store";
inline constexpr std::string_view kPackFolder = "store/packs";
inline constexpr std::string_view kIndexFolder = "store/index";
inline constexpr std::string_view kPatchFolder = "store/patches";
inline constexpr std::string_view kDictionaryFolder = "store/dictionaries";

// "store/packs/<32 hex>.pack"
std::string PackName(const PackId& pack);
// "store/index/<64 hex>.idx"
std::string IndexName(const Sha256Digest& index);
// "store/patches/<old md5>-<new md5>.zst"
std::string PatchName(const Digest& oldMd5, const Digest& newMd5);
// "store/dictionaries/<64 hex>.dict"
std::string DictionaryName(const Sha256Digest& dictionary);

}  // namespace valdmoor::chunkstore
