#pragma once
// The next service tree, prepared beside the live one and switched in as one step, so that a web
// server on OUTPUT_DIR serves one complete publish at every instant.
//
// The constructor takes the publishers' lock on OUTPUT_DIR's parent folder (one publish at a
// time there, a second waits; a file system that locks no folders gets a warning), removes what
// a killed publish left beside OUTPUT_DIR, and makes the staging folder ".<name>.valdmoor-new"
// next to it, holding a hard link to every file of the live tree (the operator's own files
// included) except temporary files of earlier runs. The publisher writes and removes inside
// Root() only; SwitchIn exchanges Root() with OUTPUT_DIR in one renameat2(RENAME_EXCHANGE), so
// OUTPUT_DIR stays the same real folder path for the web server and PHP, and then removes the
// tree it switched out. Destroyed before SwitchIn, the staging folder goes and OUTPUT_DIR is as
// it was; killed, the next publish removes it.
//
// OUTPUT_DIR's links are resolved first: a link to the tree stays a link, and its target is
// what is switched. Calling thread only.

#include <filesystem>
#include <string>

namespace valdmoor::publish {

class StagedTree {
  public:
    // Throws PublishError: no writable parent folder, OUTPUT_DIR a mount point or not a folder,
    // the live tree not linkable.
    explicit StagedTree(const std::filesystem::path& output);
    ~StagedTree();
    StagedTree(const StagedTree&) = delete;
    StagedTree& operator=(const StagedTree&) = delete;

    const std::filesystem::path& Live() const { return live_; }
    const std::filesystem::path& Root() const { return staging_; }

    // Makes Root() the tree at OUTPUT_DIR, with the live folder's mode, owner and group; throws
    // PublishError, with OUTPUT_DIR unchanged, when it cannot. Root() is gone afterwards.
    void SwitchIn();

    // True for a name that only a publish that did not finish leaves in a tree.
    static bool IsTemporaryName(const std::string& name);

  private:
    void Lock();
    void RemoveLeftovers() const;
    void Prepare();
    void Exchange();
    void Replace();
    void RemoveSwitchedOut(const std::filesystem::path& old) const;

    std::filesystem::path live_;      // OUTPUT_DIR, links resolved
    std::filesystem::path staging_;   // beside it
    std::filesystem::path previous_;  // where a switch in two steps parks the live tree
    int lockFd_ = -1;
    bool liveExists_ = false;
    bool switched_ = false;
};

}  // namespace valdmoor::publish
