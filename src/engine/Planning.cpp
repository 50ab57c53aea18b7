#include "Planning.h"

#include "DownloaderThread.h"

namespace valdmoor {

// Placeholder until the parallel check lands: every entry counts as current.
void CheckLocalFiles(TDownloaderThread& run, std::vector<File>& list, bool, double) {
    if (run.Terminated()) return;
    list.clear();
    run.totalBytes = 0;
}

void OrderForFetch(std::vector<File>&) {}

std::optional<double> NewestTimestamp(const std::vector<File>& list) {
    if (list.empty()) return std::nullopt;
    return list.front().Timestamp();
}

}  // namespace valdmoor
