#include "engine/run/ClientFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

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

}  // namespace

ClientFolderLock::ClientFolderLock(QString folder) : folder_(std::move(folder)) {}

ClientFolderLock::~ClientFolderLock() {
    Close();  // releases the lock
}

ClientFolderLock::State ClientFolderLock::TryAcquire() {
    if (held_) return State::Held;
    if (fd_ < 0 && !Open()) return State::Unavailable;
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK) return State::Busy;
        error_ = errno;  // a file system without flock on folders (NFS, for one)
        return State::Unavailable;
    }
    if (!StillTheFolder()) {
        Close();
        return State::Busy;
    }
    held_ = true;
    return State::Held;
}

void ClientFolderLock::RemoveMadeFolders() {
    if (!held_) return;
    while (!made_.isEmpty() && ::rmdir(Native(made_.front()).constData()) == 0) made_.removeFirst();
    made_.clear();
}

// Makes what is missing of the folder, then opens the folder itself: read-only, never a file
// in it, so that a read-only folder can be locked too.
bool ClientFolderLock::Open() {
    made_ = MissingFolders(folder_);
    if (!made_.isEmpty() && !QDir().mkpath(folder_)) made_.clear();
    do {
        fd_ = ::open(Native(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) error_ = errno;
    return fd_ >= 0;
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
