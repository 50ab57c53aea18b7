/*
 * Builds the next tree in a staging folder beside the live one and swaps it in by renaming. The
 * constructor resolves the path, derives the two sibling names, takes the lock, and only then
 * clears leftovers and fills the staging folder. Whether a live folder existed at that point is
 * remembered in liveExists_, which later decides in SwitchIn where the folder mode comes from and
 * whether the trees are exchanged or the new one simply renamed. The lock descriptor is held until
 * destruction, and switched_ tells the destructor whether the staging folder is still its own to
 * delete.
 */
#include "tools/publish/StagedTree.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tools/publish/FolderTree.h"
#include "tools/publish/PublishError.h"

namespace valdmoor::publish {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingSuffix = ".valdmoor-new";
constexpr std::string_view kPreviousSuffix = ".valdmoor-old";

// error is passed in rather than read from errno here, because building the message in the caller
// may already have changed errno.
[[noreturn]] void Fail(const std::string& what, int error) {
    throw PublishError(what + ": " + std::strerror(error));
}

// An empty text is refused, so a name with nothing where its digits belong does not count as
// temporary.
bool AllOf(std::string_view text, std::string_view set) {
    return !text.empty() && text.find_first_not_of(set) == std::string_view::npos;
}

// Absolute, links resolved as far as the path exists, without a trailing "/".
fs::path Resolved(const fs::path& output) {
    // weakly_canonical accepts a path whose last parts do not exist yet, as on a first publish. If
    // resolving fails, the path is only tidied as text and its links stay in.
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(output), error);
    if (error) resolved = fs::absolute(output).lexically_normal();
    // "/srv/www/" has an empty filename, so its parent "/srv/www" is taken; otherwise the sibling
    // names would be built from nothing. A bare "/" is kept as it is for the constructor to
    // refuse.
    if (!resolved.has_filename() && resolved != resolved.root_path())
        resolved = resolved.parent_path();
    return resolved;
}

// Returns 0 or an errno value and does not throw, since it is called after the switch, when a
// failure can only be warned about.
int SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // errno is saved before close, which may overwrite it.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// The folder's mode as a new folder of this process gets it.
bool GiveNewFolderMode(int fd) {
    // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the folder gets 0777 & ~022 = 0755 in place of the 0700 that Prepare gave it.
    const mode_t mask = ::umask(0);  // no other thread runs while a tree is switched
    ::umask(mask);
    return ::fchmod(fd, 0777 & ~mask) == 0;
}

}  // namespace

// Prepare passes this to LinkTree as the filter that keeps such files out of the new tree. The
// match is strict so that an operator's file with a similar name is kept: "a.bz2.tmp-12-3" is
// temporary, while "a.bz2.tmp-12" and "a.bz2.tmp-12-3-4" are not.
bool StagedTree::IsTemporaryName(const std::string& name) {
    // AtomicFile's ".valdmoor-<hex>.part".
    const std::string_view text(name);
    // The prefix is 10 characters and ".part" is 5, hence the 15. The two cannot overlap, so the
    // subtraction never goes below zero.
    if (text.starts_with(".valdmoor-") && text.ends_with(".part"))
        return AllOf(text.substr(10, text.size() - 15), "0123456789abcdef");
    // An earlier publisher's "<path>.bz2.tmp-<pid>-<n>".
    const std::size_t at = text.rfind(".bz2.tmp-");
    // With at == 0 there is no path before the suffix, so the name does not have the older form.
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view numbers = text.substr(at + 9);
    const std::size_t dash = numbers.find('-');
    return dash != std::string_view::npos && AllOf(numbers.substr(0, dash), "0123456789") &&
           AllOf(numbers.substr(dash + 1), "0123456789");
}

StagedTree::StagedTree(const fs::path& output) : live_(Resolved(output)) {
    const std::string name = live_.filename().string();
    if (live_ == live_.root_path() || name.empty())
        throw PublishError("OUTPUT_DIR " + output.string() + " cannot be a root folder",
                           tools::kExitUsage);
    // The sibling names add a leading dot and a 13-character suffix. Both suffixes are equally
    // long, so this one check covers previous_ too; with a NAME_MAX of 255 the folder name may
    // have 241 bytes.
    if (name.size() + 1 + kStagingSuffix.size() > NAME_MAX)
        throw PublishError(
            "OUTPUT_DIR " + output.string() + ": the name is too long for the new tree beside it",
            tools::kExitUsage);
    const fs::path parent = live_.parent_path();
    staging_ = parent / ("." + name + std::string(kStagingSuffix));
    previous_ = parent / ("." + name + std::string(kPreviousSuffix));
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) Fail("cannot create folder " + parent.string(), error.value());
    // Lock stands outside the try block because it closes its own descriptor when it throws.
    Lock();
    try {
        RemoveLeftovers();
        Prepare();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the staging
        // folder and the descriptor are released here.
        RemoveTree(staging_);
        ::close(lockFd_);
        throw;
    }
}

StagedTree::~StagedTree() {
    // After the switch staging_ no longer names the new tree. The removal comes before the close
    // so that it still happens under the lock.
    if (!switched_) RemoveTree(staging_);
    ::close(lockFd_);  // the lock goes with it
}

void StagedTree::Lock() {
    const fs::path parent = live_.parent_path();
    lockFd_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd_ < 0) Fail("cannot open " + parent.string(), errno);
    // The first try does not wait, so that the message about waiting appears only when another
    // process really holds the lock.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK) {
        // Some network file systems lock no folders; the publish itself does not need it.
        std::fprintf(stderr,
                     "warning: cannot lock %s (%s): run no other valdmoor-publish into it "
                     "meanwhile\n",
                     parent.c_str(), std::strerror(errno));
        return;
    }
    std::fprintf(stderr, "waiting for another valdmoor-publish into %s\n", parent.c_str());
    int locked;
    // A signal can interrupt the wait; only then is the call repeated.
    while ((locked = ::flock(lockFd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked == 0) return;
    const int error = errno;
    ::close(lockFd_);
    Fail("cannot lock " + parent.string(), error);
}

// A publish killed while it prepared its tree, or just after it switched, left it here.
void StagedTree::RemoveLeftovers() const {
    // The names are the same for every publish into this folder, so this must run after Lock:
    // otherwise staging_ could be a tree that another publish is still filling. It must also
    // precede Prepare, whose mkdir fails if the name is taken.
    for (const fs::path& left : {staging_, previous_})
        if (const int error = RemoveTree(left))
            Fail("cannot remove " + left.string() + ", left by an earlier publish", error);
}

void StagedTree::Prepare() {
    struct stat live {};
    struct stat parent {};
    if (::stat(live_.c_str(), &live) == 0) {
        if (!S_ISDIR(live.st_mode))
            throw PublishError("OUTPUT_DIR " + live_.string() + " is not a folder");
        // A different device number from the parent's means a file system is mounted here, and
        // neither hard links nor renames cross from one file system to another.
        if (::stat(live_.parent_path().c_str(), &parent) == 0 && parent.st_dev != live.st_dev)
            throw PublishError("OUTPUT_DIR " + live_.string() +
                               " is a mount point: the new tree is prepared beside it and must "
                               "be on the same file system; publish into a folder inside it");
        liveExists_ = true;
    } else if (errno != ENOENT) {
        Fail("cannot read " + live_.string(), errno);
    }
    // Only the publisher enters it until it is switched in.
    if (::mkdir(staging_.c_str(), 0700) != 0)
        Fail("cannot prepare the new tree beside OUTPUT_DIR: cannot create folder " +
                 staging_.string(),
             errno);
    // The links share their data with the live files, so a file under Root() must be replaced,
    // never rewritten in place; writing into it would change what the web server is serving.
    if (liveExists_) LinkTree(live_, staging_, IsTemporaryName);
}

void StagedTree::SwitchIn() {
    const int fd = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat live {};
    bool ready = fd >= 0;
    // Mode, owner and group are set before the switch, so the folder never appears at OUTPUT_DIR
    // with the private 0700 mode.
    if (ready && liveExists_)
        ready = ::stat(live_.c_str(), &live) == 0 && CopyFolderAttributes(fd, live);
    else if (ready)
        ready = GiveNewFolderMode(fd);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!ready)
        Fail("cannot give the new tree the mode, owner and group of " + live_.string(), error);
    if (liveExists_)
        Exchange();
    else
        Replace();
    // Set only once the renames have succeeded: if they throw, the destructor still removes the
    // staging folder.
    switched_ = true;
    if (const int syncError = SyncFolder(live_.parent_path()))
        std::fprintf(stderr, "warning: cannot sync %s: %s\n", live_.parent_path().c_str(),
                     std::strerror(syncError));
}

void StagedTree::Exchange() {
    // After the exchange staging_ names the old tree, which is why that path is the one removed.
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, live_.c_str(), RENAME_EXCHANGE) == 0)
        return RemoveSwitchedOut(staging_);
    // These three errors mean that the exchange is not supported here; any other is a real failure
    // and ends the switch.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        Fail("cannot switch " + live_.string() + " to the new tree", errno);
    // A file system that cannot exchange two names: two renames, with a moment in between in
    // which OUTPUT_DIR is missing (never a mixed tree).
    std::fprintf(stderr,
                 "warning: the file system of %s cannot exchange two folders at once: it was "
                 "missing for a moment\n",
                 live_.c_str());
    if (std::rename(live_.c_str(), previous_.c_str()) != 0)
        Fail("cannot move " + live_.string() + " aside", errno);
    if (std::rename(staging_.c_str(), live_.c_str()) != 0) {
        // Saved first, because the rename that puts the old tree back may change errno.
        const int error = errno;
        std::rename(previous_.c_str(), live_.c_str());
        Fail("cannot move the new tree to " + live_.string(), error);
    }
    RemoveSwitchedOut(previous_);
}

// Used when Prepare found nothing at OUTPUT_DIR. Should a folder with files in it have appeared
// there since, rename fails rather than replacing it.
void StagedTree::Replace() {
    if (std::rename(staging_.c_str(), live_.c_str()) != 0)
        Fail("cannot move the new tree to " + live_.string(), errno);
}

// Only warns: the new tree is already live, so the publish has succeeded whatever happens to the
// old one.
void StagedTree::RemoveSwitchedOut(const fs::path& old) const {
    if (const int error = RemoveTree(old))
        std::fprintf(stderr,
                     "warning: cannot remove the previous tree %s: %s (the next publish "
                     "removes it)\n",
                     old.c_str(), std::strerror(error));
}

}  // namespace valdmoor::publish
