#pragma once
// Bringing the planned files from the update service onto the disk: large files one request
// each, the rest in batches through download.php. Runs on the update run's worker thread; the
// window changes only through the run's display, messages are shown on the worker's own thread.

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "engine/manifest/File.h"
#include "engine/run/Outcome.h"

namespace valdmoor {

class TransferState;

constexpr std::uint64_t BatchSizeLimit = 18874368;  // a batch is sent once it holds more
// ... or once its list holds this many names, or this many bytes (one more name at most passes
// it): well below what download.php takes (100,000 names, a list of 4 MiB).
constexpr std::size_t BatchNameLimit = 10000;
constexpr std::size_t BatchListLimit = std::size_t(1) << 20;

// The list as planning leaves it: empty, or large files first, small files, one end marker.
// The end marker is never requested. Done: every file arrived and was put in place, or nothing
// was to fetch (strings[kTextDownloadComplete] or strings[kTextUpToDate] on the status line).
// Failed: a file had the wrong digest or was not written, or the run was asked to stop, in
// which case nothing is fetched (strings[kTextCouldNotUpdate]). ClosesLauncher: a transfer
// failed, or a folder could not be made, and the user was told (strings[kTextCouldNotUpdate]).
// A large file keeps what arrived of it beside its target (KeptBytes.h); a transfer of one that
// breaks off is asked for again, for the rest, after each of settings.retryPausesMs.
StageResult FetchFiles(TransferState& run, std::vector<File>& list);

// Every folder prefix of every path ("a\b\c.txt" gives "a" and "a\b"), compared code unit by
// code unit, so parents come before their children.
std::set<QString> FolderPrefixes(const std::vector<File>& list);

// Creates, parents first, every folder the list's paths need inside the client folder. A folder
// that cannot be created is reported (its path, errno as caption) and gives false.
bool MakeDirectories(TransferState& run, const std::vector<File>& list);

// bzip2 of data (BZ2_bzBuffToBuffCompress); none when the library refuses.
std::optional<QByteArray> CompressBuffer(const char* data, std::size_t length, int blockSize,
                                         int verbosity, int workFactor);

}  // namespace valdmoor
