#pragma once
// The chunk store of one publish, in the staged tree's store/ folder (packs, indexes, patches;
// chunkstore/StoreNames.h) beside files.xml and the .bz2 files, which stay as they are.
//
// Retention: every publish keeps a copy of its files.xml in store/manifests/<serial>.xml (the
// same public bytes files.xml had, harmless to serve). A publish keeps whatever its own manifest
// and those of the kKeptPublishes - 1 publishes before it reference, so that a client that read
// a manifest just before a republish, or two, still finds its chunks, and removes the rest.
// Store files are only added under names derived from their content and removed here, inside
// the staged tree, so the switch of the tree covers the store: a client never sees a files.xml
// whose store files are not all in place. Calling thread; uses `threads` workers.
//
// The dictionary: the store keeps the one the live manifest names for as long as its file is
// whole, and trains one (StoreWriter) when it has none. Chunks are taken over only from kept
// publishes that name the same dictionary or none (frames made without one decode either way);
// a dictionary that is missing or damaged leaves its chunks behind, stored anew.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/publish/ChunkCatalog.h"
#include "tools/publish/Progress.h"
#include "tools/publish/PublishedManifest.h"
#include "tools/publish/StoreWriter.h"
#include "tools/publish/WriteBack.h"

namespace valdmoor::publish {

inline constexpr std::size_t kKeptPublishes = 3;

struct ChunkStoreSummary {
    std::size_t stored = 0;      // files cut and looked up this run
    std::size_t newChunks = 0;   // chunks added to new packs
    std::uint64_t newBytes = 0;  // their frames' bytes
    std::size_t patches = 0;     // made this run
    std::size_t removed = 0;     // store files no kept publish references
};

class ChunkStore {
  public:
    // Reads the kept publishes' copies under root (the staged tree, which still holds the live
    // manifest as files.xml) and what they reference. Throws PublishError.
    ChunkStore(std::filesystem::path root, const OldManifest& live, unsigned threads);

    // Gives every entry with content its store attributes: carried over where the store still
    // holds an unchanged file whole, otherwise stored anew, with patches from earlier versions.
    // sources[i] is the content of files[i]; changed[i] marks the files whose .bz2 is being
    // written. Of a changed entry it reads only path and installedSize, and of any entry it
    // writes only the store attributes, so the .bz2 pass may fill in the rest on another thread
    // meanwhile.
    void Store(std::vector<PublishedFile>& files, const std::vector<std::filesystem::path>& sources,
               const std::vector<bool>& changed, Progress& progress, WriteBack* writeBack);

    // Once every entry is complete: checks that what was stored and patched is what the .bz2
    // pass read (SHA-256 and MD5); throws PublishError, "changed while it was published",
    // otherwise.
    void Finish();

    // Once this publish's files.xml is written: keeps its copy and removes what none of the
    // kept publishes references.
    void Retain(const std::vector<PublishedFile>& files, const std::string& xml,
                std::uint64_t serial);

    const ChunkStoreSummary& Summary() const { return summary_; }

    // The dictionary's digest for this publish's files.xml, in hex; empty for none.
    std::string Dictionary() const;

  private:
    void ReadKept(const OldManifest& live);
    void LoadDictionary(const OldManifest& live);
    std::vector<OldManifest> ReusableKept() const;
    bool CarryOver(PublishedFile& entry);
    std::string KeptPatches(const PublishedFile& entry, const std::string& offers);

    std::filesystem::path root_;
    unsigned threads_;
    const OldManifest* live_;
    std::vector<OldManifest> kept_;  // the live manifest first, then older copies
    std::vector<std::uint64_t> keptSerials_;
    std::unique_ptr<chunkstore::FrameDictionary> dictionary_;
    Sha256Digest dictionaryDigest_{};
    ChunkCatalog catalog_;
    std::vector<StoreJob> jobs_;
    StoreOutcome outcome_;
    std::vector<std::string> patchMd5_;  // per job: the MD5 its patches were named with
    ChunkStoreSummary summary_;
};

}  // namespace valdmoor::publish
