#pragma once
// A file that replaces its target only when complete: written to a temporary file beside the
// target, synced, then renamed over it, so a web server serves either the old or the new file,
// never a part. Dropped without Commit, the temporary file is removed. One thread per object.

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
    void Commit();                                     // throws PublishError

  private:
    [[noreturn]] void Fail(const char* what);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
};

}  // namespace valdmoor::publish
