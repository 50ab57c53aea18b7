#pragma once
// The files of a chunk plan that come from publisher-made deltas: every delta read at once,
// each checked against its SHA-256, applied to the local file's old bytes on the run's pool, the
// new version hashed and written into its temporary as it decodes, verified by its digests and
// renamed over the old one. A file whose delta does not arrive, match or apply, or whose new
// version does not verify, is left as it was, for the ordinary fetch to bring.
//
// Threads: the run's worker; the deltas are applied on the run's pool.

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "engine/chunks/ChunkPlan.h"
#include "engine/chunks/RangeReader.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class ThreadFailure;
class TransferState;

class PatchedFiles {
  public:
    // New versions made from deltas held at once (each is rebuilt whole in memory).
    static constexpr std::int64_t kPatchBytes = std::int64_t(1) << 30;

    PatchedFiles(TransferState& run, RangeReader& reader, const QByteArray& baseUrl);

    // Puts in place every file of plan that has a delta (list is what the plan's entries
    // index), marking in done (one per file of the plan) those put in place.
    void Apply(const ChunkPlan& plan, const std::vector<File>& list, std::vector<bool>& done);

  private:
    // One file from its delta, on any thread. Gives the bytes written, or -1. failure: where a
    // large file's digest threads hand theirs (the run's decoding threads').
    static std::int64_t Patch(const FilePlan& file, const File& entry, const RangeRead& read,
                              ThreadFailure& failure);

    TransferState& run_;
    RangeReader& reader_;
    QByteArray baseUrl_;
};

}  // namespace valdmoor
