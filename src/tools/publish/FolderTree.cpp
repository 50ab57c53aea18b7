/*
 * Builds a second copy of a folder tree out of hard links, and removes such trees again. Linking
 * and removing both descend by mutual recursion between a function for one entry and one for a
 * folder's contents, and carry the device number of the top folder down to stop at other file
 * systems. Linking throws at the first failure and leaves what it has built; removal carries on
 * past failures and returns the first error number, or 0. Linked files share their content with
 * the source tree, so a file must be replaced, not written in place, to change only one tree.
 */
#include "tools/publish/FolderTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/publish/PublishError.h"

namespace valdmoor::publish {
namespace fs = std::filesystem;

namespace {

// The error number is a parameter because building the message could change errno.
[[noreturn]] void Fail(const std::string& what, const fs::path& path, int error) {
    throw PublishError("cannot " + what + " " + path.string() + ": " + std::strerror(error));
}

// The names in folder, read whole before anything in it changes.
std::vector<std::string> Names(const fs::path& folder, std::error_code& error) {
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

void CopyContent(const fs::path& from, const fs::path& to, mode_t mode) {
    std::error_code error;
    if (!fs::copy_file(from, to, error)) Fail("copy", from, error.value());
    // Unlike the mode given at creation, chmod is not cut down by the umask. The mask drops the
    // file type and keeps the permission, set-ID and sticky bits: 0100644 becomes 0644.
    if (::chmod(to.c_str(), mode & 07777) != 0) Fail("copy", from, errno);
}

// What stands in for a hard link the system refused (a file of another user under
// fs.protected_hardlinks, a file at its link limit).
void Substitute(const fs::path& from, const fs::path& to, const struct stat& status) {
    if (S_ISREG(status.st_mode)) return CopyContent(from, to, status.st_mode);
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(from, error);
        // The target text is copied unchanged, so a relative link resolves from its new place in
        // the copied tree.
        if (!error) fs::create_symlink(target, to, error);
        if (error) Fail("copy the link", from, error.value());
        return;
    }
    std::fprintf(stderr, "warning: left out %s (a special file that cannot be linked)\n",
                 from.c_str());
}

void LinkEntry(const fs::path& from, const fs::path& to, dev_t device,
               const std::function<bool(const std::string&)>& skip);

// Expects the folder to to exist. skip sees the bare name at every depth, and skipping a folder
// leaves out all it contains.
void LinkFolder(const fs::path& from, const fs::path& to, dev_t device,
                const std::function<bool(const std::string&)>& skip) {
    std::error_code error;
    const std::vector<std::string> names = Names(from, error);
    if (error) Fail("read", from, error.value());
    for (const std::string& name : names)
        if (!skip(name)) LinkEntry(from / name, to / name, device, skip);
}

void LinkEntry(const fs::path& from, const fs::path& to, dev_t device,
               const std::function<bool(const std::string&)>& skip) {
    struct stat status {};
    // lstat does not follow links, so a link to a folder is linked as an entry and not descended
    // into.
    if (::lstat(from.c_str(), &status) != 0) Fail("read", from, errno);
    if (!S_ISDIR(status.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) return;
        if (errno != EPERM && errno != EMLINK) Fail("link", from, errno);
        return Substitute(from, to, status);
    }
    if (status.st_dev != device)
        throw PublishError(from.string() +
                           " is mounted from another file system: a tree is switched in one "
                           "step only within one file system");
    // Filled while only the publisher may enter it; its own bits come last.
    if (::mkdir(to.c_str(), 0700) != 0) Fail("create folder", to, errno);
    LinkFolder(from, to, device, skip);
    const int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Working on the descriptor, opened without following a link, keeps both changes on the same
    // folder.
    const bool copied = fd >= 0 && CopyFolderAttributes(fd, status);
    // Saved first, since close may overwrite errno.
    const int copyError = errno;
    if (fd >= 0) ::close(fd);
    if (!copied) Fail("give the mode and group of " + from.string() + " to", to, copyError);
}

int RemoveEntry(const fs::path& path, dev_t device);

int RemoveInside(const fs::path& folder, const struct stat& status) {
    // A folder without write permission for its owner cannot lose its entries otherwise.
    if ((status.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        ::chmod(folder.c_str(), (status.st_mode & 07777) | S_IWUSR | S_IXUSR);
    std::error_code error;
    const std::vector<std::string> names = Names(folder, error);
    int first = error.value();
    for (const std::string& name : names) {
        const int removed = RemoveEntry(folder / name, status.st_dev);
        // A later failure does not replace the first, and the remaining names are still tried.
        if (first == 0) first = removed;
    }
    return first;
}

int RemoveEntry(const fs::path& path, dev_t device) {
    struct stat status {};
    // An entry that has already gone counts as removed.
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(status.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
    if (status.st_dev != device) return EXDEV;  // a mount inside: never emptied
    const int inside = RemoveInside(path, status);
    // If an entry inside failed with EACCES, rmdir fails too because the folder is not empty; the
    // EACCES is returned as the real cause.
    if (::rmdir(path.c_str()) != 0 && inside == 0) return errno;
    return inside;
}

}  // namespace

void LinkTree(const fs::path& from, const fs::path& to,
              const std::function<bool(const std::string& name)>& skip) {
    struct stat status {};
    // stat follows a link, so from may be a link to the tree, and the device is that of the folder
    // it leads to.
    if (::stat(from.c_str(), &status) != 0) Fail("read", from, errno);
    LinkFolder(from, to, status.st_dev, skip);
}

int RemoveTree(const fs::path& path) {
    struct stat status {};
    // A link given as path is itself removed, and the tree it points to stays.
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    return RemoveEntry(path, status.st_dev);
}

// Ordinary users may not give files away, so when setting owner and group fails, the group alone
// is tried; an owner of -1 leaves the owner as it is. On false, errno holds the cause.
bool CopyFolderAttributes(int fd, const struct stat& like) {
    // The owner first: a change of owner clears the set-group-ID bit that the mode then sets.
    if (::fchown(fd, like.st_uid, like.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0)
        return false;
    return ::fchmod(fd, like.st_mode & 07777) == 0;
}

}  // namespace valdmoor::publish
