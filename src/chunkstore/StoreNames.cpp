/*
 * Builds each store path from a folder, the hex of one or two digests and an extension, without
 * touching the disk; changing a format here would make files already published under the old names
 * unreachable.
 */
#include "chunkstore/StoreNames.h"

#include "common/Hex.h"

namespace valdmoor::chunkstore {

std::string PackName(const PackId& pack) {
    return std::string(kPackFolder) + "/" + ToHex(pack) + ".pack";
}

std::string IndexName(const Sha256Digest& index) {
    return std::string(kIndexFolder) + "/" + ToHex(index) + ".idx";
}

std::string PatchName(const Digest& oldMd5, const Digest& newMd5) {
    return std::string(kPatchFolder) + "/" + ToHex(oldMd5) + "-" + ToHex(newMd5) + ".zst";
}

std::string DictionaryName(const Sha256Digest& dictionary) {
    return std::string(kDictionaryFolder) + "/" + ToHex(dictionary) + ".dict";
}

}  // namespace valdmoor::chunkstore
