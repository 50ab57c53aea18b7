#pragma once
// The update run's step that takes files from the chunk store before the ordinary fetch: for
// every file to fetch whose entry points into the store, the file's index (fetched and checked
// against the manifest's digest of it, or the entry's own inline chunk), the local files that
// already hold some of its chunks, and then the chunks still missing; or a publisher-made delta
// when the local file is a version the service has one from (then neither index nor cut).
//
// Which local files are cut: the files being replaced, as they are on disk now (the old
// versions, or whatever a damaged or older client holds in their place). They hold nearly all
// reusable chunks of a patch; cutting every file of the install would hash all of it at every
// update.
//
// A store whose manifest names a dictionary: the step takes it from the copy a run kept beside
// data.dat when that copy has the manifest's digest, and otherwise fetches it, before any
// index, and checks it against that digest; when it does not arrive or match, the step takes
// nothing from the store, and every file goes the ordinary way. A store keeps its dictionary
// for good, so only a run after a new store (or a first install) fetches it.
//
// A file the step cannot do (no store data, an index that does not arrive or match its digest,
// a chunk that cannot be had, a file that does not verify) stays in the list for the ordinary
// fetch; the step tells nobody about those faults, since that fetch brings the file anyway.
//
// Threads: the run's worker; the files that come from deltas are rebuilt on threads of their own
// (PatchedFiles) while the worker assembles the others from chunks.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/display/ProgressSink.h"
#include "engine/manifest/File.h"

namespace valdmoor {

namespace chunkstore {
class FrameDictionary;
}
class ChunkPlan;
class KnownDigests;
class LocalChunks;
class TransferState;

class ChunkStep {
  public:
    explicit ChunkStep(TransferState& run);
    ~ChunkStep();

    // Digests of local files the run trusts without hashing them (none by default: every old
    // version that may take a delta is hashed). known must outlive Plan.
    void TrustDigests(const KnownDigests* known) { known_ = known; }
    // Where the store's dictionary is kept between runs (DictionaryBeside); none by default.
    void KeepDictionaryAt(const QString& path) { keptDictionary_ = path; }
    // Once the run has succeeded: keeps a dictionary that was fetched at that path. False when
    // it cannot be written (the next run fetches it again).
    bool KeepDictionary() const;
    // "store.dict" beside the state file (data.dat).
    static QString DictionaryBeside(const QString& stateFilePath);
    // Plans the files of list (as CheckLocalFiles leaves it) that the store can bring, and
    // reports per file what it reuses and fetches.
    void Plan(const std::vector<File>& list);
    // planned (a plan's files, no end marker) with each planned file's size set to the bytes it
    // fetches after reuse: what the progress shows.
    std::vector<File> AfterReuse(std::vector<File> planned) const;
    // Brings the planned files and removes those put in place from list; the run's totalBytes
    // becomes what the rest weighs.
    void Fetch(std::vector<File>& list);

  private:
    TransferState& run_;
    const KnownDigests* known_ = nullptr;
    std::unique_ptr<LocalChunks> local_;
    std::unique_ptr<ChunkPlan> plan_;
    std::unique_ptr<chunkstore::FrameDictionary> dictionary_;
    QString keptDictionary_;
    bool fetchedDictionary_ = false;
};

}  // namespace valdmoor
