#pragma once
// A file of the service tree, written through AtomicFile so that a web server serves either the
// old file or the new one, never a part: its folders are made first, and every failure is a
// PublishError that names the file. One thread per object.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "common/AtomicFile.h"

namespace valdmoor::publish {

class ServedFile {
  public:
    // Creates the target's folders and the temporary file; throws PublishError.
    explicit ServedFile(std::filesystem::path target);

    void Write(const void* data, std::size_t length);  // throws PublishError
    // Puts the file in place; Unsynced files are made durable together by SyncFileSystem.
    void Commit(AtomicFile::Durability durability = AtomicFile::Durability::Synced);  // throws

  private:
    [[noreturn]] void Fail(int error) const;

    std::filesystem::path target_;
    std::unique_ptr<AtomicFile> file_;
};

// SyncFileSystem, throwing PublishError when it fails.
void SyncServiceTree(const std::filesystem::path& folder);

}  // namespace valdmoor::publish
