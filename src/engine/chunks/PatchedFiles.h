#pragma once
// The files of a chunk plan that come from publisher-made deltas: every delta read at once and
// decoded as it arrives (ArrivingBytes) against the local file's old bytes, on threads of the
// object's own, several files at once, each into its temporary and hashed behind the decoding
// (RebuiltFile); once the delta has come whole and matches its SHA-256, and the new version its
// digests, the file is renamed over the old one. A delta whose read began again from its start
// is decoded again once whole. The caller goes on with the plan's other files meanwhile. A file
// whose delta does not arrive, match or apply, or whose new version does not verify, is left as it
// was, for the ordinary fetch to bring. Each old version is unmapped as soon as its file is done,
// beside the others' work.
//
// Threads: Start and Finish on the run's worker, which alone shows progress; the rebuilding on
// the object's threads, which touch only the plan's patched files, their old bytes and local's
// mapping of them. What escapes those threads is handed to the run's decoding failure.

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/chunks/ArrivingBytes.h"
#include "engine/chunks/ChunkPlan.h"
#include "engine/chunks/LocalChunks.h"
#include "engine/chunks/RangeReader.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class ThreadFailure;
class TransferState;

class PatchedFiles {
  public:
    // New versions rebuilt at once (each is mapped whole, in the page cache it is written to).
    static constexpr std::int64_t kPatchBytes = std::int64_t(1) << 30;

    // plan, list (what the plan's entries index) and local (where the old versions are mapped)
    // must outlive the object.
    PatchedFiles(TransferState& run, RangeReader& reader, const QByteArray& baseUrl,
                 const ChunkPlan& plan, const std::vector<File>& list, LocalChunks& local);
    ~PatchedFiles();  // waits for the rebuilding
    PatchedFiles(const PatchedFiles&) = delete;
    PatchedFiles& operator=(const PatchedFiles&) = delete;

    // Starts rebuilding the plan's deltas' files and reads the deltas; returns once they are read.
    void Start();
    // Waits for the rebuilding, tells the run of each file put in place and marks it in done (one
    // per file of the plan).
    void Finish(std::vector<bool>& done);

  private:
    void Rebuild();  // on the object's thread: group after group
    // One file from its delta, on any thread. Gives the bytes written, or -1. failure: where a
    // large file's digest threads hand theirs (the run's decoding threads').
    static std::int64_t Patch(const FilePlan& file, const File& entry, const RangeRead& read,
                              ThreadFailure& failure);
    // Patch for the i-th patched file, decoding its delta as it arrives.
    std::int64_t PatchArriving(std::size_t i, ThreadFailure& failure);

    TransferState& run_;
    RangeReader& reader_;
    QByteArray baseUrl_;
    const ChunkPlan& plan_;
    const std::vector<File>& list_;
    LocalChunks& local_;
    std::vector<std::size_t> patched_;  // the plan's files that come from deltas
    std::vector<RangeRead> reads_;      // their deltas, in the same order
    std::vector<std::unique_ptr<ArrivingBytes>> arriving_;  // the deltas' bytes as they come
    std::vector<std::int64_t> written_;  // per patched file, once rebuilt: its bytes, or -1
    std::thread rebuilding_;
};

}  // namespace valdmoor
