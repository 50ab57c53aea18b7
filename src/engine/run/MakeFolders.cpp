/*
 * Walks the absolute path from the root, making each prefix in turn, and stops at the first that
 * fails, so the error names that very folder.
 */
#include "engine/run/MakeFolders.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <cerrno>

namespace valdmoor {

namespace {

// True means stat answered, not that a folder is there: a plain file gives true with ENOTDIR. On
// false, error is left as it was, so MakeOne can still return its EEXIST.
bool IsFolder(const QByteArray& native, int* error) {
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return false;
    *error = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return true;
}

// 0 when folder is one now (made here or there before), else the errno of the failure.
int MakeOne(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    int error = 0;
    if (IsFolder(native, &error)) return error;
    if (::mkdir(native.constData(), 0777) == 0) return 0;
    error = errno;
    if (error == EEXIST && IsFolder(native, &error)) return error;  // made by another meanwhile
    return error;
}

}  // namespace

Error MakeFolders(const QString& path) {
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    // Starting at 1 skips the root's slash: "/a/b" yields "/a", then "/a/b" once no slash is left.
    for (qsizetype slash = absolute.indexOf(QLatin1Char('/'), 1);;
         slash = absolute.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString folder = slash < 0 ? absolute : absolute.left(slash);
        if (const int error = MakeOne(folder); error != 0)
            return Error::FromErrno(ErrorKind::Disk, error, {}, folder);
        if (slash < 0) return {};
    }
}

}  // namespace valdmoor
