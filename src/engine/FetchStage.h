#pragma once
// Bringing the planned files from the update service onto the disk: large files one request
// each, the rest in batches through download.php. Runs on the update run's worker thread; the
// window changes only through the run's sink (which waits for the UI thread), messages are
// shown on the worker's own thread.

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

#include "File.h"

namespace valdmoor {

class TDownloaderThread;

constexpr std::uint64_t BatchSizeLimit = 18874368;  // a batch is sent once it holds more

enum class FetchResult {
    Success,     // every file arrived and was put in place, or nothing was to fetch
    FileFailed,  // the transfers went through but a file had the wrong digest or was not written
    Failed,      // a transfer failed and the user was told; the run closes the launcher
};

// The list as planning leaves it: empty, or large files first, small files, one end marker.
// The end marker is never requested. Leaves strings[7] (nothing to fetch), strings[6] (all
// fetched) or strings[3] (failed, or a file did not arrive intact) on the status line. A run
// that was asked to stop fetches nothing and gets FileFailed.
FetchResult FetchFiles(TDownloaderThread& run, std::vector<File>& list);

// Creates, parents first, every folder the list's paths need inside the client folder. A folder
// that cannot be created is reported (its path, errno as caption) and gives false.
bool MakeDirectories(TDownloaderThread& run, const std::vector<File>& list);

// bzip2 of data (BZ2_bzBuffToBuffCompress); none when the library refuses.
std::optional<QByteArray> CompressBuffer(const char* data, std::size_t length, int blockSize,
                                         int verbosity, int workFactor);

}  // namespace valdmoor
