/*
 * Compares each newly written file with its served counterpart in whole seconds and moves the new
 * one's time forward unless it is already later.
 */
#include "tools/publish/ModificationTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/publish/PublishError.h"

namespace valdmoor::publish {

void DateAfterLive(const std::vector<std::filesystem::path>& written,
                   const std::filesystem::path& root, const std::filesystem::path& live) {
    for (const std::filesystem::path& file : written) {
        struct stat now {};
        struct stat before {};
        const std::filesystem::path previous = live / file.lexically_relative(root);
        // lstat examines a link itself, so a served link is no regular file and is skipped.
        if (::lstat(file.c_str(), &now) != 0 || ::lstat(previous.c_str(), &before) != 0 ||
            !S_ISREG(before.st_mode) || now.st_mtim.tv_sec > before.st_mtim.tv_sec)
            continue;
        // The access time stays. Live at 100.9 s and new at 100.2 s gives 101.0 s.
        const timespec times[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 1, 0}};
        if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            throw PublishError("cannot date " + file.string() + ": " + std::strerror(errno));
    }
}

}  // namespace valdmoor::publish
