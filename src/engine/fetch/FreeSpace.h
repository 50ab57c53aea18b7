#pragma once
// Whether a fetch stage's files fit on the disk of the client folder, judged before anything is
// fetched: what the files take once written (their installed sizes where the manifest gives
// them, their compressed sizes otherwise, which is less), against the space free to the user.
// Worker thread of the run.

#include <QString>
#include <cstdint>
#include <vector>

#include "core/Error.h"
#include "engine/manifest/File.h"

namespace valdmoor {

// What the entries of list from index from on take once written.
std::int64_t BytesToWrite(const std::vector<File>& list, std::size_t from = 0);

// The most that writing list into appDir adds to its disk at once: each file is written beside
// the one it replaces before that one goes, and a large file keeps its compressed bytes beside
// it until it is in place.
std::int64_t PeakBytesToWrite(const std::vector<File>& list, const QString& appDir);

// Empty when list fits on the disk of appDir (or the system does not say how much is free);
// otherwise an Error of kind Disk whose text is the whole message for the player: errno EROFS
// for a read-only disk, ENOSPC when the files take more than is free to the user (how much is
// needed, where, how much to free).
[[nodiscard]] Error CheckFreeSpace(const QString& appDir, const std::vector<File>& list);

// The caption of the box that shows such an Error: "Not enough free space", or the errno's
// words and number.
QString FreeSpaceCaption(const Error& refusal);

}  // namespace valdmoor
