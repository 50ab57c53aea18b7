#pragma once
// Publisher-made deltas: for a file that changed, one zstd prefix patch from each earlier
// version the kept publishes list (read back from the store), kept only where it is smaller
// than what a client holding that version would fetch as chunks (the chunks it lacks and the
// index). The entry gets its patches attribute. Patches are made several at once, each on one
// core, with a bound on how many versions are held in memory. Calling thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tools/publish/ChunkCatalog.h"
#include "tools/publish/Progress.h"
#include "tools/publish/PublishedManifest.h"
#include "tools/publish/WriteBack.h"

namespace valdmoor::publish {

// Of the entry only path and installedSize are read and only patches written, so the .bz2 pass
// may fill in the rest meanwhile; the new version's MD5 (which names its patches) is taken
// here, for the caller to compare with the entry's once it is there.
struct PatchJob {
    PublishedFile* entry;
    std::filesystem::path source;
    const StoredVersion* now;  // the new version's chunks
    std::uint64_t indexBytes;  // 0 for a file of one chunk
    std::string sha256;        // of the new version, hex: an old version equal to it gets none
    std::string* md5;          // set to the new version's MD5 (hex) where a patch was made
};

struct PatchSettings {
    int level = 0;
    std::uint64_t minimumSize = 0;  // smaller files get no patches: chunks serve them
    unsigned threads = 1;
};

// Throws PublishError when a patch cannot be written; an earlier version the store cannot give
// back whole only gets no patch.
void MakePatches(std::span<const PatchJob> jobs, std::span<const OldManifest> kept,
                 const std::filesystem::path& root, ChunkCatalog& catalog,
                 const PatchSettings& settings, Progress& progress, WriteBack* writeBack);

}  // namespace valdmoor::publish
