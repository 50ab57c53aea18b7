#pragma once
// What a publish refuses to put in a service tree: the private key under any name (a source file
// that is a symbolic or a hard link to it, a file of the served tree that is one), and a symbolic
// link anywhere in the served tree, which a web server would follow, also out of the tree.
// Files are compared by identity (device and inode), not by path. Both throw PublishError,
// naming the file and what to do, before anything is written. Calling thread only.

#include <filesystem>
#include <vector>

#include "tools/publish/SigningKey.h"
#include "tools/publish/SourceTree.h"

namespace valdmoor::publish {

// Throws (a usage error) when one of the source files is the key file.
void RefuseTheKeyAmong(const std::vector<SourceFile>& files, const FileIdentity& key,
                       const std::filesystem::path& keyPath);

// Throws (a failure) when an entry under live (OUTPUT_DIR with its links resolved; shownAs is
// how the operator named it) is a symbolic link, or is the key file where key is given.
void RefuseLinksAndTheKeyIn(const std::filesystem::path& live, const std::filesystem::path& shownAs,
                            const FileIdentity* key, const std::filesystem::path& keyPath);

}  // namespace valdmoor::publish
