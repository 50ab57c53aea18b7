#pragma once
// A file that replaces its target only when complete: written to a temporary file beside the
// target, then renamed over it, so a web server serves either the old or the new file, never a
// part. Dropped without Commit, the temporary file is removed. One thread per object.

#include <cstddef>
#include <filesystem>

namespace valdmoor::publish {

class AtomicFile {
  public:
    // Creates the target's folders and the temporary file; throws PublishError.
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(const void* data, std::size_t length);  // throws PublishError
    // Renames the file into place; with kSynced its data reaches the disk first. Files committed
    // kUnsynced are made durable together by SyncFileSystem.
    enum Durability { kSynced, kUnsynced };
    void Commit(Durability durability = kSynced);  // throws PublishError

  private:
    [[noreturn]] void Fail(const char* what);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
};

// Writes every file of the file system holding folder to disk (one syncfs for many files instead
// of one fsync each); throws PublishError.
void SyncFileSystem(const std::filesystem::path& folder);

}  // namespace valdmoor::publish
