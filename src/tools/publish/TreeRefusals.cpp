/*
 * Both checks ask the file system for device and inode and compare those with the key's, so
 * another name for the key file does not hide it. The source check follows links, because what
 * counts there is the content a name leads to; the tree check looks at each entry itself, because
 * there a link is already a reason to refuse. The first hit throws and ends the walk.
 */
#include "tools/publish/TreeRefusals.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tools/publish/PublishError.h"

namespace valdmoor::publish {
namespace fs = std::filesystem;

namespace {

FileIdentity IdentityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

}  // namespace

// Uses stat, so a symbolic link yields the identity of its target and a hard link already shares
// the key's inode. The identity is read only after stat succeeded; before that, status holds
// zeros.
void RefuseTheKeyAmong(const std::vector<SourceFile>& files, const FileIdentity& key,
                       const fs::path& keyPath) {
    for (const SourceFile& file : files) {
        struct stat status {};
        if (::stat(file.absolute.c_str(), &status) != 0 || IdentityOf(status) != key) continue;
        throw PublishError("--sign " + keyPath.string() +
                               ": the private key would be published: " + file.absolute.string() +
                               " is the key file (a link to it); remove it from the source folder",
                           tools::kExitUsage);
    }
}

void RefuseLinksAndTheKeyIn(const fs::path& live, const fs::path& shownAs, const FileIdentity* key,
                            const fs::path& keyPath) {
    std::error_code error;
    if (!fs::is_directory(live, error)) return;  // a first publish
    // The iterator does not descend into linked folders by default, so the walk stays inside live
    // and ends even if a link points back up.
    fs::recursive_directory_iterator it(live, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path shown = shownAs / it->path().lexically_relative(live);
        struct stat status {};
        // With stat instead of lstat the S_ISLNK test below could never be true.
        if (::lstat(it->path().c_str(), &status) != 0)
            throw PublishError("cannot read " + shown.string() + ": " + std::strerror(errno));
        if (S_ISLNK(status.st_mode))
            throw PublishError(shown.string() +
                               " is a symbolic link: the site would serve what it points to, "
                               "also outside the tree; remove it or put the file itself there "
                               "(the served tree is left as it was)");
        if (key && S_ISREG(status.st_mode) && IdentityOf(status) == *key)
            throw PublishError("--sign " + keyPath.string() +
                               ": the private key would be served: " + shown.string() +
                               " is the key file (a link to it); remove it");
    }
    // A failed construction or increment ends the loop through its condition and is reported here,
    // so a tree read only in part does not pass.
    if (error) throw PublishError("cannot read " + shownAs.string() + ": " + error.message());
}

}  // namespace valdmoor::publish
