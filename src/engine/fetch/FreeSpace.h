#pragma once
// Whether a fetch stage's files fit on the disk of the client folder, judged before anything is
// fetched: what the files take once written (their installed sizes where the manifest gives
// them, their compressed sizes otherwise, which is less), against the space free to the user.
// Worker thread of the run.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/manifest/File.h"

namespace valdmoor {

class TransferState;

// What the entries of list from index from on take once written.
std::int64_t BytesToWrite(const std::vector<File>& list, std::size_t from = 0);

// The most that writing list into appDir adds to its disk at once: each file is written beside
// the one it replaces before that one goes, and a large file keeps its compressed bytes beside
// it until it is in place.
std::int64_t PeakBytesToWrite(const std::vector<File>& list, const QString& appDir);

// Bytes free to an unprivileged user on the file system of folder (or of its nearest existing
// parent); none when the system does not say.
std::optional<std::int64_t> FreeBytes(const QString& folder);

// False, after the player was told how much is needed and where, when list does not fit.
bool FitsOnDisk(TransferState& run, const std::vector<File>& list);

}  // namespace valdmoor
