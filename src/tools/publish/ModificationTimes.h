#pragma once
// Web servers and the caches in front of them tell two versions of a file apart by its
// modification time, in whole seconds, and its size (nginx's ETag and Last-Modified): a CDN edge
// that revalidates a file it keeps is told "unchanged" when both match. A file republished
// within the same second as the one it replaces, at the same size (a signature always is),
// would so be kept by every edge as the older version.

#include <filesystem>
#include <vector>

namespace valdmoor::publish {

// Gives each file of `written` (paths inside `root`, the tree being prepared) a modification
// time of a later second than the file at the same relative path in `live` (the tree being
// served), where there is one and it is not older. Throws PublishError when a time cannot be
// set.
void DateAfterLive(const std::vector<std::filesystem::path>& written,
                   const std::filesystem::path& root, const std::filesystem::path& live);

}  // namespace valdmoor::publish
