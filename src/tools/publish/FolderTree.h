#pragma once
// Whole folder trees of the service, copied as hard links and removed, without ever following
// a symbolic link or leaving the file system the tree starts on (a folder mounted inside the
// tree is neither linked nor emptied). Calling thread only.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

namespace valdmoor::publish {

// Makes under `to` (an existing, empty folder) the tree of `from`: its folders anew with their
// permission bits, owner and group, and every other entry as a hard link to the same file
// (a copy of a regular file, a new link of the same target, where the system refuses the hard
// link). Entries for which skip(name) is true are left out. Throws PublishError, naming the
// entry, when a folder is mounted from another file system or an entry cannot be made.
void LinkTree(const std::filesystem::path& from, const std::filesystem::path& to,
              const std::function<bool(const std::string& name)>& skip);

// Removes path and everything under it; a link is removed, never followed. Nothing happens
// when path does not exist. 0, or the errno of the first entry that could not be removed (the
// rest are removed all the same).
int RemoveTree(const std::filesystem::path& path);

// Gives the folder open as fd the permission bits and group of the folder `like` describes,
// and its owner where the system allows (a publisher that is not root keeps its own). False,
// with errno, when the bits or the group cannot be given.
bool CopyFolderAttributes(int fd, const struct stat& like);

}  // namespace valdmoor::publish
