#pragma once
// Turning the manifest's entries into the list of files to fetch. Runs on the update run's
// worker thread, which takes part in the check on the run's pool in CheckLocalFiles.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/fetch/LargeFile.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class TransferState;

// Checks every entry with one Checker per thread of run.workers; on return the list holds
// the entries to fetch followed by one end marker, or is empty; run.progress.Total() is their sum.
// Critical entries are handed out first; the entries found current are reported through the
// run's display (ReportVerifiedFiles). Does nothing when the run was asked to stop. A failure
// on a checker's thread is thrown here as an Exception.
void CheckLocalFiles(TransferState& run, std::vector<File>& list, bool quick,
                     double storedTimestamp);
// The order the checkers take list's entries in: none (the list's own) for a quick check, which
// hashes only critical entries; for a full check the critical entries first, each part largest
// first (installed size, else compressed size; stable), because a file's MD5 runs on one thread and
// a large one started last would keep one thread busy long after the others are done.
std::vector<std::uint32_t> HandOutOrder(const std::vector<File>& list, bool quick);
// Critical entries first, in their previous order; the order of the others may change.
void CriticalFirst(std::vector<File>& list);
// Large files first, in their previous order; the end marker stays last.
void OrderForFetch(std::vector<File>& list);
// The files a checked list (as CheckLocalFiles leaves it) asks to fetch: all but its end marker.
std::vector<File> PlannedFiles(const std::vector<File>& list);
// Timestamp of the newest entry (the first of equal maxima; a NaN never replaces and is never
// replaced once kept); none for an empty list.
std::optional<double> NewestTimestamp(const std::vector<File>& list);

}  // namespace valdmoor
