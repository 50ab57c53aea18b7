/*
 * The constructor only opens the file and keeps the descriptor; TryAcquire locks that descriptor
 * without waiting, so a caller that wants to wait polls it, and closing it ends the lock.
 */
#include "engine/ClientFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace valdmoor {

ClientFolderLock::ClientFolderLock(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + FileName());
    do {
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
}

ClientFolderLock::~ClientFolderLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

ClientFolderLock::State ClientFolderLock::TryAcquire() {
    if (held_) return State::Held;
    if (fd_ < 0) return State::Unavailable;
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        held_ = true;
        return State::Held;
    }
    // Busy alone is worth another try; every other error ends as a failed open does, so a polling
    // caller stops.
    return errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
}

QString ClientFolderLock::FileName() {
    return QStringLiteral(".valdmoor.lock");
}

}  // namespace valdmoor
