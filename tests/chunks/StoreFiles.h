#pragma once
// Finds the chunk store's files of one entry of a served tree (as valdmoor-publish wrote it) by
// the entry's attributes in files.xml, so that a test can damage them, and rewrites an index
// so that it lies while matching its digest in files.xml.

#include <filesystem>
#include <functional>
#include <string>

#include "chunkstore/ChunkIndex.h"

namespace valdmoor::test {

class StoreFiles {
  public:
    explicit StoreFiles(std::filesystem::path tree) : tree_(std::move(tree)) {}

    // path: the manifest path with "/".
    std::filesystem::path IndexOf(const std::string& path) const;
    // The newest pack that holds chunks of path: the one its last publish wrote, where a changed
    // file's new chunks lie.
    std::filesystem::path PackOf(const std::string& path) const;
    // Where the frame of path's last chunk in PackOf(path) begins.
    std::uint64_t LastFrameOf(const std::string& path) const;
    // The file of the first delta files.xml offers for path.
    std::filesystem::path PatchOf(const std::string& path) const;
    bool HasPatch(const std::string& path) const;

    // Rewrites the index of path with change applied, under its new name, and points files.xml
    // at it.
    void RewriteIndex(const std::string& path,
                      const std::function<void(chunkstore::ChunkIndex&)>& change) const;

    // Replaces the first delta files.xml offers for path, under its name, with one that
    // rebuilds made from old, and points the offer's size and digest at it: a delta that
    // matches its digest but does not make the file's new version.
    void RewritePatch(const std::string& path, const std::string& old,
                      const std::string& made) const;

  private:
    std::string Attribute(const std::string& path, const char* name) const;
    chunkstore::ChunkIndex Index(const std::string& path) const;

    std::filesystem::path tree_;
};

}  // namespace valdmoor::test
