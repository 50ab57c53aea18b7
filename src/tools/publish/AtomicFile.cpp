/*
 * Writes a file under a temporary name and renames it over the target once it is complete. The
 * constructor makes the folder and the temporary file, Write appends to it, and Commit closes and
 * renames it. fd_ and temporary_ record what is still open or on disk, which is what the
 * destructor cleans up. Commit comes last, as it gives up the descriptor.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "PublishError.h"

namespace valdmoor::publish {
namespace {

// The name never ends in ".bz2", so download.php never serves a file being written.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
    // The process ID keeps processes apart and the counter keeps objects within one apart, as in
    // "x.bz2.tmp-812-0".
    static std::atomic<unsigned> counter{0};
    return target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
    std::error_code error;
    std::filesystem::create_directories(target_.parent_path(), error);
    if (error)
        throw PublishError("cannot create folder " + target_.parent_path().string() + ": " +
                           error.message());
    temporary_ = TemporaryName(target_);
    // O_EXCL fails on an existing name instead of writing into another writer's file.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw PublishError("cannot create " + temporary_.string() + ": " + std::strerror(errno));
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::Write(const void* data, std::size_t length) {
    auto bytes = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd_, bytes, length);
        // A signal came before any byte was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot write");
        // write may take fewer bytes than asked; the loop goes on with the rest.
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

void AtomicFile::Commit(Durability durability) {
    if (durability == kSynced && ::fsync(fd_) != 0) Fail("cannot write");
    int rc = ::close(fd_);
    // Cleared before rc is tested, so that the destructor does not close the same number again
    // when Fail throws.
    fd_ = -1;
    if (rc != 0) Fail("cannot write");
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("cannot replace");
    // The temporary name is gone after the rename; an empty path tells the destructor to remove
    // nothing. If the rename fails, the path is still set and the file is removed.
    temporary_.clear();
}

void SyncFileSystem(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        // Saved first, because close may change errno.
        int error = errno;
        if (fd >= 0) ::close(fd);
        throw PublishError("cannot write " + folder.string() + ": " + std::strerror(error));
    }
    ::close(fd);
}

void AtomicFile::Fail(const char* what) {
    // Reads errno, so it must be called before anything else can change it.
    throw PublishError(std::string(what) + " " + target_.string() + ": " + std::strerror(errno));
}

}  // namespace valdmoor::publish
