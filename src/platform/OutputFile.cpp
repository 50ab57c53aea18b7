/*
 * Decides from a single stat call whether an output path may be written, and words the refusal if
 * not.
 */
#include "platform/OutputFile.h"

#include <sys/stat.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace valdmoor {

namespace {

// Called once a regular file is ruled out, so the last line catches whatever other type the system
// reports.
QString Kind(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISCHR(mode)) return QStringLiteral("a character device");
    if (S_ISBLK(mode)) return QStringLiteral("a block device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

}  // namespace

QString OutputFileProblem(const QString& path) {
    struct stat status {};
    // stat follows symbolic links, so the type tested is the target's; lstat would report the link
    // itself and refuse it.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // A missing parent folder gives ENOENT too and passes here; opening the output then fails.
        if (errno == ENOENT) return {};  // a new file, or a link to where one will be
        return path + ": " + QString::fromLocal8Bit(std::strerror(errno));
    }
    if (S_ISREG(status.st_mode)) return {};
    return path + " is " + Kind(status.st_mode) + ": an output replaces only a regular file";
}

}  // namespace valdmoor
