#pragma once
// A chunk store written into a published service tree by the test itself, with the store's own
// format library: every file of the tree's files.xml cut, its new chunks appended to one new
// pack per call, its index written, and the entry given its attributes. Deltas are made from
// the old versions a test names. A test may then damage what it likes.

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "chunkstore/ChunkIds.h"
#include "chunkstore/ChunkIndex.h"

namespace valdmoor::test {

class StoreWriter {
  public:
    // tree: the served folder (files.xml in it); source: the game folder it was published from.
    StoreWriter(std::filesystem::path tree, std::filesystem::path source);

    // Adds the store for the tree's current files.xml and rewrites files.xml with the
    // attributes. Chunks an earlier call stored are not stored again. A delta is made for each
    // file that oldVersions lists (by manifest path with "/"), from those bytes.
    void Write(const std::map<std::string, std::string>& oldVersions = {});

    // The last pack written, an index file and a patch file, by path, for tests that damage them.
    std::filesystem::path LastPack() const { return lastPack_; }
    std::filesystem::path IndexOf(const std::string& path) const;
    std::filesystem::path PatchOf(const std::string& path) const;

    // Rewrites the index of path with change applied, under its new name, and points files.xml
    // at it: an index that matches its (signed) digest but lies.
    void RewriteIndex(const std::string& path,
                      const std::function<void(chunkstore::ChunkIndex&)>& change);

  private:
    std::filesystem::path tree_;
    std::filesystem::path source_;
    std::set<chunkstore::ChunkId> stored_;
    std::map<chunkstore::ChunkId, std::string> where_;  // chunk id -> "pack:offset:length"
    std::map<std::string, std::filesystem::path> indexes_;
    std::map<std::string, std::filesystem::path> patches_;
    std::filesystem::path lastPack_;
};

}  // namespace valdmoor::test
