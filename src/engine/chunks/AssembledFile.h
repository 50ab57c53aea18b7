#pragma once
// What every file the chunk store brings goes through, whether it is assembled from chunks or
// rebuilt from a delta: its temporary opened beside the target, its digests checked before the
// rename, and the run told about it.
//
// Threads: OpenAssembled and PutAssembledInPlace on any thread, one per writer;
// ReportAssembled on the run's worker.

#include <QString>
#include <cstdint>
#include <memory>

#include "engine/chunks/ChunkPlan.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class EntryWriter;
class ThreadFailure;
class TransferState;

// The writer of entry's temporary beside target, the folder made first; a large file's digests
// on threads of their own, which hand their failures to failure. Null when it cannot be opened
// (the ordinary fetch meets the fault and tells it).
std::unique_ptr<EntryWriter> OpenAssembled(const QString& target, const File& entry,
                                           ThreadFailure& failure);

// Renames the temporary over the target when its MD5 and SHA-256 match entry's; otherwise (or
// when its digest threads failed, a failure the fetch that takes it over raises) it is removed.
bool PutAssembledInPlace(EntryWriter& writer, const File& entry);

// Tells the run the file was put in place, with the bytes it fetched as its size, as its plan
// was made.
void ReportAssembled(TransferState& run, const FilePlan& file, const File& entry,
                     std::int64_t written);

}  // namespace valdmoor
