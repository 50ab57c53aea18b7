#include "common/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace valdmoor {

namespace {

std::filesystem::path TemporaryName(const std::filesystem::path& target, std::uint64_t salt) {
    char name[40];
    std::snprintf(name, sizeof name, ".valdmoor-%llx.part", static_cast<unsigned long long>(salt));
    return target.parent_path() / name;
}

int OpenExclusive(const std::filesystem::path& path, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The permission bits of the regular file at path; -1 when there is none.
int ReplacedMode(const std::filesystem::path& path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return -1;
    return static_cast<int>(existing.st_mode & 07777);
}

int SyncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace

std::unique_ptr<AtomicFile> AtomicFile::Create(const std::filesystem::path& target, mode_t mode,
                                               bool keepReplacedMode, int* error) {
    // The creation applies the umask to mode; bits kept from a replaced file are set at Commit.
    const int kept = keepReplacedMode ? ReplacedMode(target) : -1;
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::uint64_t salt = (std::uint64_t(random()) << 32) ^ random();
        std::filesystem::path temporary = TemporaryName(target, salt);
        const int fd = OpenExclusive(temporary, mode);
        if (fd >= 0)
            return std::unique_ptr<AtomicFile>(
                new AtomicFile(target, std::move(temporary), fd, kept));
        if (errno != EEXIST) break;
    }
    *error = errno;
    return nullptr;
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temporary, int fd,
                       int mode)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd), mode_(mode) {}

AtomicFile::~AtomicFile() {
    Discard();
}

bool AtomicFile::Write(const void* data, std::size_t length, std::size_t* written) {
    std::size_t done = 0;
    if (written != nullptr) *written = 0;
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (done < length) {
        const ssize_t n = ::write(fd_, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
        if (written != nullptr) *written = done;
    }
    return true;
}

bool AtomicFile::Commit(Durability durability) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    const bool synced = durability == Durability::Synced;
    if (synced && ::fsync(fd_) != 0) return Fail();
    if (mode_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) return Fail();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail();
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail();
    temporary_.clear();
    if (!synced) return true;
    error_ = SyncFolder(target_.parent_path());
    return error_ == 0;
}

void AtomicFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool AtomicFile::Fail() {
    error_ = errno;
    Discard();
    return false;
}

int SyncFileSystem(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace valdmoor
