#pragma once
// Turning the manifest's entries into the list of files to fetch.

#include <cstdint>
#include <optional>
#include <vector>

#include "File.h"

namespace valdmoor {

class TDownloaderThread;

constexpr std::int64_t LargeFileThreshold = 9437184;  // larger: fetched alone

// Checks every entry with one TCheckerThread per logical processor; on return the list holds
// the entries to fetch followed by one end marker, or is empty; run.totalBytes is their sum.
void CheckLocalFiles(TDownloaderThread& run, std::vector<File>& list, bool quick,
                     double storedTimestamp);
// Large files first, in their previous order; the end marker stays last.
void OrderForFetch(std::vector<File>& list);
// Timestamp of the newest entry (the first of equal maxima); none for an empty list.
std::optional<double> NewestTimestamp(const std::vector<File>& list);

}  // namespace valdmoor
