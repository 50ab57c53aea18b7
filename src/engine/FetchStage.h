#pragma once
// Bringing the planned files from the update service onto the disk: large files one request
// each, the rest in batches through download.php.

#include <QByteArray>
#include <cstdint>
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

FetchResult FetchFiles(TDownloaderThread& run, std::vector<File>& list);

}  // namespace valdmoor
