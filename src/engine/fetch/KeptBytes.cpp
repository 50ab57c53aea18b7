/*
 * Opens, grows, rereads and deletes the file that holds a download's bytes so far, and sweeps up
 * such files left behind. Open hands out an object that owns one descriptor. Its size_ starts at
 * the length found on disk and follows each write, so it tells how much of the stream is already
 * here. Appending and reading back share the descriptor without disturbing each other, because
 * writes go to the end and reads name their own offset. After Remove the descriptor is -1, and
 * Append, Restart and ReadBack return false.
 */
#include "engine/fetch/KeptBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <vector>

#include "common/Hex.h"

namespace valdmoor {

namespace {

constexpr QLatin1StringView kPrefix(".valdmoor-");
constexpr QLatin1StringView kSuffix(".kept");
constexpr qsizetype kDigestDigits = 32;
constexpr std::size_t kReadPiece = std::size_t(1) << 20;

bool IsLowerHex(QStringView text) {
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

}  // namespace

QString KeptBytes::NameFor(const File& entry) {
    return kPrefix + QString::fromStdString(ToHex(entry.digest)) + kSuffix;
}

bool KeptBytes::IsKeptName(const QString& name) {
    // The length is tested first: 10 + 32 + 5 = 47 characters. Prefix and suffix then cannot
    // overlap, and the middle is exactly the digits.
    return name.size() == kPrefix.size() + kDigestDigits + kSuffix.size() &&
           name.startsWith(kPrefix) && name.endsWith(kSuffix) &&
           IsLowerHex(QStringView(name).mid(kPrefix.size(), kDigestDigits));
}

QString KeptBytes::PathFor(const QString& target, const File& entry) {
    // The cleaned path gives one spelling per file, which matters because RemoveKeptBytesExcept
    // compares paths as plain strings.
    return QDir::cleanPath(QFileInfo(target).path() + QLatin1Char('/') + NameFor(entry));
}

KeptBytes::Opened KeptBytes::Open(const QString& target, const File& entry) {
    const QString path = PathFor(target, entry);
    const QString shown = QDir::toNativeSeparators(path);
    // No link is followed: the name is ours, and a link there is no kept file of ours.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return {nullptr,
                Error::FromErrno(ErrorKind::Disk, QStringLiteral("cannot be kept"), shown)};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The error is built before close, which may itself change errno.
        Error error = Error::FromErrno(ErrorKind::Disk, QStringLiteral("cannot be kept"), shown);
        ::close(fd);
        return {nullptr, std::move(error)};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {nullptr, Error(ErrorKind::Disk, QStringLiteral("is not a regular file"), shown)};
    }
    return {std::unique_ptr<KeptBytes>(new KeptBytes(path, fd, std::int64_t(st.st_size))), {}};
}

KeptBytes::KeptBytes(QString path, int fd, std::int64_t size)
    : path_(std::move(path)), fd_(fd), size_(size) {}

KeptBytes::~KeptBytes() {
    if (fd_ >= 0) ::close(fd_);
}

bool KeptBytes::Append(const char* data, std::size_t length) {
    while (length > 0 && fd_ >= 0) {
        const ssize_t n = ::write(fd_, data, length);
        // A signal interrupted the write before any byte went out, so the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Remove();  // a file with a hole in it could never be continued
            return false;
        }
        // A write may take less than asked: if 600 of 1000 bytes go out, the next pass writes the
        // other 400.
        data += n;
        length -= std::size_t(n);
        size_ += n;
    }
    return fd_ >= 0;
}

bool KeptBytes::Restart() {
    // No seek is needed after the cut, since O_APPEND puts the next write at the new end, offset
    // 0. When the cut fails, size_ keeps its value.
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return false;
    size_ = 0;
    return true;
}

bool KeptBytes::ReadBack(const std::function<bool(char*, std::size_t)>& take) const {
    if (fd_ < 0) return false;
    std::vector<char> piece(kReadPiece);
    for (std::int64_t at = 0; at < size_;) {
        const ssize_t n = ::pread(fd_, piece.data(), piece.size(), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        // Reading 0 bytes before size_ is reached means the file is shorter than counted, which is
        // a failure. An empty file never gets here and succeeds without calling take.
        if (n <= 0) return false;
        if (!take(piece.data(), std::size_t(n))) return false;
        at += n;
    }
    return true;
}

void KeptBytes::Remove() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Keeps the destructor from closing the number again, when it may already belong to
        // another open file.
        fd_ = -1;
    }
    ::unlink(QFile::encodeName(path_).constData());
    size_ = 0;
}

void RemoveKeptBytesExcept(const std::vector<QString>& found, const std::set<QString>& keep) {
    for (const QString& path : found) {
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0) continue;
        // A link by our name is never kept bytes (Open does not follow it): it goes, even for
        // an entry still to fetch, so that its bytes can be kept again; its target stays.
        const bool stale = S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && keep.count(path) == 0);
        if (stale) ::unlink(native.constData());
    }
}

}  // namespace valdmoor
