#pragma once
// Puts files into a tree's chunk store: each file is cut into content-defined chunks and each
// chunk hashed (files in parallel); chunks the store does not hold yet are compressed as zstd
// frames on every core and appended to new packs, in job order and, inside a file, in file
// order, so that the new chunks of a changed file lie together; then each file of more than one
// chunk gets its index. The entries get their chunks or chunk attribute. Files are handled in
// groups so that the mapped files and the waiting frames stay bounded. New chunks are made with
// the store's dictionary, when it has one; a store without one (a first publish, or one whose
// dictionary was lost) may train it first on a sample of the files to store, when they are
// enough, and write it. Calling thread; uses `threads` workers.

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "tools/publish/ChunkCatalog.h"
#include "tools/publish/Progress.h"
#include "tools/publish/PublishedManifest.h"
#include "tools/publish/WriteBack.h"

namespace valdmoor::publish {

// Store reads of the entry only its path and installedSize, and writes only its chunks or
// chunk attribute, so the entry's other fields may be filled in meanwhile.
struct StoreJob {
    PublishedFile* entry;
    std::filesystem::path source;
};

struct StoreSettings {
    int level = 0;  // zstd level of new chunks
    unsigned threads = 1;
    const chunkstore::FrameDictionary* dictionary = nullptr;  // the store's, when it has one
    bool train = false;  // without one: train one on the new chunks
};

// What Store did, for the summary and the patches.
struct StoreOutcome {
    std::vector<StoredVersion> versions;    // per job
    std::vector<std::uint64_t> indexBytes;  // per job: the index's size, 0 for a single chunk
    std::vector<std::string> sha256;        // per job: of the content stored, in hex
    std::size_t newChunks = 0;
    std::uint64_t newStoredBytes = 0;
    // The dictionary trained and written this run (with its SHA-256), when one was.
    std::unique_ptr<chunkstore::FrameDictionary> trained;
    Sha256Digest trainedDigest{};
};

// Throws PublishError: a source that cannot be read or whose size is no longer the entry's
// installedSize (changed during the publish), a store file that cannot be written.
StoreOutcome Store(std::span<const StoreJob> jobs, const std::filesystem::path& root,
                   ChunkCatalog& catalog, const StoreSettings& settings, Progress& progress,
                   WriteBack* writeBack);

}  // namespace valdmoor::publish
