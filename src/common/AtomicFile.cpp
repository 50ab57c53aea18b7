/*
 * Writes a file's new content under a temporary name in the target's folder, then renames it into
 * place. Create opens the temporary, Write appends to it, and Commit sets the mode, closes and
 * renames. An open descriptor in fd_ and a non-empty temporary_ mark what is still to be cleaned
 * up; Discard, which failures in Commit and the destructor go through, releases just that. The
 * free functions build on this for whole small files, for syncing a file system and for sweeping
 * up temporaries left behind.
 */
#include "common/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace valdmoor {

namespace {

constexpr char kTemporaryPrefix[] = ".valdmoor-";
constexpr char kTemporarySuffix[] = ".part";

// A name TemporaryName gives: the prefix, hexadecimal digits, the suffix.
bool IsTemporaryName(std::string_view name) {
    const std::string_view prefix(kTemporaryPrefix), suffix(kTemporarySuffix);
    // The length test keeps prefix and suffix from overlapping and demands at least one digit
    // between them: 10 + 5 characters are fixed, so the shortest match has 16.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::filesystem::path TemporaryName(const std::filesystem::path& target, std::uint64_t salt) {
    // The longest name is 10 + 16 hexadecimal digits + 5 + the terminator = 32 bytes, so snprintf
    // never cuts off the suffix that IsTemporaryName looks for.
    char name[40];
    std::snprintf(name, sizeof name, "%s%llx%s", kTemporaryPrefix,
                  static_cast<unsigned long long>(salt), kTemporarySuffix);
    return target.parent_path() / name;
}

// Read and write: a caller may map the temporary to fill it in place.
int OpenExclusive(const std::filesystem::path& path, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The permission bits of the regular file at path; -1 when there is none.
int ReplacedMode(const std::filesystem::path& path) {
    // stat follows a symbolic link, so the bits are those of the file it leads to.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return -1;
    return static_cast<int>(existing.st_mode & 07777);
}

// A rename is a change to the folder, so the folder itself needs an fsync before the new name is
// sure to survive a crash. A bare file name has an empty parent path, which stands for the current
// folder.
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
        // Two 32-bit draws fill the 64-bit salt.
        const std::uint64_t salt = (std::uint64_t(random()) << 32) ^ random();
        std::filesystem::path temporary = TemporaryName(target, salt);
        const int fd = OpenExclusive(temporary, mode);
        if (fd >= 0)
            return std::unique_ptr<AtomicFile>(
                new AtomicFile(target, std::move(temporary), fd, kept));
        // Only a name already taken is worth another salt; a missing folder or a denied permission
        // would fail the same way each time.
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
        // A write that takes nothing without an error is reported as a full disk, so the loop
        // cannot spin without progress.
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
        if (written != nullptr) *written = done;
    }
    return true;
}

void AtomicFile::StartWriteback(off_t offset, off_t length) {
    if (fd_ >= 0) ::sync_file_range(fd_, offset, length, SYNC_FILE_RANGE_WRITE);
}

bool AtomicFile::Commit(Durability durability) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    const bool synced = durability == Durability::Synced;
    if (synced && ::fsync(fd_) != 0) return Fail();
    // The mode is set while the descriptor is open and before the rename, so readers never see the
    // target with the temporary's permissions.
    if (!SetMode()) return Fail();
    const int fd = fd_;
    // Cleared before close, because Linux gives up the descriptor even when close reports an
    // error: Discard, called by Fail, must not close a number that may by then belong to another
    // file.
    fd_ = -1;
    if (::close(fd) != 0) return Fail();
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail();
    // The temporary name no longer exists, so the destructor's Discard must find nothing to
    // unlink.
    temporary_.clear();
    if (!synced) return true;
    error_ = SyncFolder(target_.parent_path());
    return error_ == 0;
}

bool AtomicFile::SetMode() {
    int mode = mode_;
    if (executable_) {
        // With no bits kept from a replaced file, the starting point is what the creation left
        // after the umask.
        if (mode < 0) {
            struct stat created {};
            if (::fstat(fd_, &created) != 0) return false;
            mode = static_cast<int>(created.st_mode & 07777);
        }
        // Each read bit shifted right by two is the execute bit of the same class: 0640 gives 0440
        // >> 2 = 0110, so the file ends as 0750.
        mode |= (mode & 0444) >> 2;
    }
    return mode < 0 || ::fchmod(fd_, static_cast<mode_t>(mode)) == 0;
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
    // errno is saved first, since the close and unlink in Discard may overwrite it.
    error_ = errno;
    Discard();
    return false;
}

int ReplaceFileWhole(const std::filesystem::path& target, const void* data, std::size_t length) {
    int error = 0;
    const std::unique_ptr<AtomicFile> file = AtomicFile::Create(target, 0666, true, &error);
    if (!file) return error;
    if (file->Write(data, length) && file->Commit(AtomicFile::Durability::Synced)) return 0;
    return file->Error();
}

int ReplaceFileOrRemove(const std::filesystem::path& target, const void* data, std::size_t length) {
    const int error = ReplaceFileWhole(target, data, length);
    if (error != 0) ::unlink(target.c_str());
    return error;
}

int SyncFileSystem(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

std::size_t RemoveStaleTemporaries(const std::filesystem::path& folder,
                                   const std::function<void(const char* name)>& hidden) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return 0;
    const int at = ::dirfd(listing);
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') continue;
        // Names that do not match go to hidden before their type is looked at, so it may be handed
        // folders too, "." and ".." included.
        if (!IsTemporaryName(entry->d_name)) {
            if (hidden) hidden(entry->d_name);
            continue;
        }
        struct stat st {};
        // Without following links, a symbolic link that bears a temporary's name does not count as
        // a regular file and stays.
        if (::fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(at, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace valdmoor
