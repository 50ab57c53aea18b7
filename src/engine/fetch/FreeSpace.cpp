/*
 * Decides before anything is fetched whether the update can fit on the disk. CheckFreeSpace finds
 * the file system that holds the client folder, compares its free bytes with the peak that
 * PeakBytesToWrite estimates from the list and the files already in place, and returns an empty
 * Error when the stage may go on. The errno it puts in a refusal is what FreeSpaceCaption later
 * reads to choose the caption.
 */
#include "engine/fetch/FreeSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>

#include "engine/display/PlayerAdvice.h"
#include "engine/fetch/LargeFile.h"

namespace valdmoor {

namespace {

std::int64_t WrittenSize(const File& entry) {
    // A negative installedSize counts as not given, and the listed size stands in for it.
    return entry.installedSize >= 0 ? entry.installedSize : entry.size;
}

std::int64_t ExistingSize(const QString& path) {
    struct stat st {};
    // A missing path, or one that is not a regular file, counts as 0, so the new file is counted
    // in full.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return std::int64_t(st.st_size);
}

}  // namespace

std::int64_t BytesToWrite(const std::vector<File>& list, std::size_t from) {
    std::int64_t bytes = 0;
    for (std::size_t i = from; i < list.size(); ++i) bytes += WrittenSize(list[i]);
    return bytes;
}

std::int64_t PeakBytesToWrite(const std::vector<File>& list, const QString& appDir) {
    std::int64_t grows = 0;   // what the files in place take more than those they replace
    std::int64_t beside = 0;  // the most one file takes beside its old version while it arrives
    for (const File& entry : list) {
        if (entry.path.isEmpty()) continue;  // the end marker
        const std::int64_t written = WrittenSize(entry);
        const std::int64_t old = ExistingSize(ClientPath(appDir, entry.path));
        // A file that shrinks adds 0 here; the space it gives back is not credited to the others.
        grows += std::max<std::int64_t>(written - old, 0);
        const std::int64_t kept = entry.size > LargeFileThreshold ? entry.size : 0;
        // Replacing 100 bytes by 120 gives 20 in grows and 100 here, together the whole new file
        // while the old one still exists. The largest value is enough because files are replaced
        // one after another. A large file also has its kept download beside it.
        beside = std::max(beside, std::min(written, old) + kept);
    }
    return grows + beside;
}

namespace {

// The file system of folder or of its nearest existing parent.
std::optional<struct statvfs> FileSystemOf(const QString& folder) {
    QString existing = QDir::cleanPath(QDir(folder).absolutePath());
    struct statvfs vfs {};
    while (::statvfs(QFile::encodeName(existing).constData(), &vfs) != 0) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        // The climb stops below the root: "/games/x" is tried, then "/games", and then there is no
        // answer.
        if (slash <= 0) return std::nullopt;
        existing.truncate(slash);
    }
    return vfs;
}

}  // namespace

Error CheckFreeSpace(const QString& appDir, const std::vector<File>& list) {
    if (list.empty()) return {};
    const std::optional<struct statvfs> vfs = FileSystemOf(appDir);
    // With no file system found there is nothing to compare, so the update is not refused.
    if (!vfs) return {};
    const QString folder = QDir::toNativeSeparators(QDir(appDir).absolutePath());
    if ((vfs->f_flag & ST_RDONLY) != 0)
        return Error::Sentence(
            ErrorKind::Disk, WriteAdvice(EROFS, folder, 0) + QLatin1Char('\n') + FullCheckAdvice(),
            folder, EROFS);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize.
    const std::int64_t free = std::int64_t(vfs->f_bavail) * std::int64_t(vfs->f_frsize);
    const std::int64_t needed = PeakBytesToWrite(list, appDir);
    if (needed <= free) return {};
    return Error::Sentence(
        ErrorKind::Disk,
        QStringLiteral("The update needs %1 of free space, but the disk holding %2 has only %3 "
                       "free.\nFree at least %4 there. %5")
            .arg(SizeText(needed), folder, SizeText(free), SizeText(needed - free),
                 FullCheckAdvice()),
        folder, ENOSPC);
}

QString FreeSpaceCaption(const Error& refusal) {
    if (refusal.Errno() == ENOSPC) return QStringLiteral("Not enough free space");
    return ErrorCaption(refusal.Errno());
}

}  // namespace valdmoor
