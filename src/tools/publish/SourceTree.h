#pragma once
// The files of SOURCE_DIR as they will be published, and the rules a name must follow to survive
// the trip through the manifest, the batch list and the launcher's entry set.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace valdmoor::publish {

struct SourceFile {
    std::string relative;  // UTF-8, "/" separators
    std::filesystem::path absolute;
};

// Why name (one relative path, UTF-8 bytes, "/" separators) cannot be published, or nothing.
std::optional<std::string> NameProblem(const std::string& relative);

// Every regular file under root (symbolic links to files included), sorted by relative path.
// Folders reached through symbolic links and special files are skipped with a warning on
// stderr. Throws PublishError listing every name that cannot be published, including names
// that differ only in letter case (the launcher would keep only the first) and a file whose
// published name is also a folder of published names.
std::vector<SourceFile> ListSourceTree(const std::filesystem::path& root);

// True for a path a published tree may hold: relative, no empty, "." or ".." component, no NUL.
bool IsSafeRelative(const std::string& slashPath);

}  // namespace valdmoor::publish
