#include "engine/run/ClientFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "engine/run/MakeFolders.h"

namespace valdmoor {

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

bool Exists(const QString& path) {
    struct stat st {};
    return ::lstat(Native(path).constData(), &st) == 0;
}

// The folders from path up to the first that exists, innermost first.
QStringList MissingFolders(const QString& path) {
    QStringList missing;
    for (QString at = QDir::cleanPath(QDir(path).absolutePath()); !Exists(at);) {
        missing << at;
        const QString parent = QFileInfo(at).path();
        if (parent == at) break;
        at = parent;
    }
    return missing;
}

// Removes the folders, innermost first, as long as each is empty (or was never made); clears them.
void RemoveEmpty(QStringList& folders) {
    for (const QString& folder : folders)
        if (::rmdir(Native(folder).constData()) != 0 && errno != ENOENT) break;
    folders.clear();
}

}  // namespace

ClientFolderLock::ClientFolderLock(QString folder) : folder_(std::move(folder)) {}

ClientFolderLock::~ClientFolderLock() {
    Close();  // releases the lock
}

Error ClientFolderLock::TryAcquire() {
    if (held_) return {};
    if (fd_ < 0)
        if (Error error = Open()) return error;
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EWOULDBLOCK) return Error::FromErrno(ErrorKind::Disk, {}, folder_);
    if (rc == 0 && StillTheFolder()) {
        held_ = true;
        return {};
    }
    if (rc == 0) Close();  // the next try opens what the path names now
    return Error(ErrorKind::Refused, QStringLiteral("another update run holds it"), folder_);
}

void ClientFolderLock::RemoveMadeFolders() {
    if (held_) RemoveEmpty(made_);
}

// Makes what is missing of the folder, then opens the folder itself: read-only, never a file
// in it, so that a read-only folder can be locked too. Folders made for a folder that cannot be
// opened are taken away again.
Error ClientFolderLock::Open() {
    made_ = MissingFolders(folder_);
    Error error = made_.isEmpty() ? Error() : MakeFolders(folder_);
    if (!error) {
        do {
            fd_ = ::open(Native(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) error = Error::FromErrno(ErrorKind::Disk, {}, folder_);
    }
    if (error) RemoveEmpty(made_);
    return error;
}

bool ClientFolderLock::StillTheFolder() const {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd_, &held) == 0 && ::stat(Native(folder_).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void ClientFolderLock::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    held_ = false;
}

}  // namespace valdmoor
