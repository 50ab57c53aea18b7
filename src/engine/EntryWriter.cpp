#include "EntryWriter.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <random>

#include "Assert.h"

namespace valdmoor {

namespace {

// A name beside the target that no manifest entry uses in practice and that stays short, so a
// target name at the length limit still gets a temporary file.
QByteArray TemporaryName(const QByteArray& target, std::uint64_t salt) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    return folder + ".valdmoor-" + QByteArray::number(qulonglong(salt), 16) + ".part";
}

int OpenExclusive(const QByteArray& path) {
    int fd;
    do {
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::unique_ptr<EntryWriter> EntryWriter::Create(const QString& target, int* error) {
    const QByteArray native = QFile::encodeName(target);
    struct stat existing {};
    const int mode = ::stat(native.constData(), &existing) == 0 && S_ISREG(existing.st_mode)
                         ? int(existing.st_mode & 07777)
                         : -1;
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::uint64_t salt = (std::uint64_t(random()) << 32) ^ random();
        const QByteArray temporary = TemporaryName(native, salt);
        const int fd = OpenExclusive(temporary);
        if (fd >= 0)
            return std::unique_ptr<EntryWriter>(new EntryWriter(target, temporary, fd, mode));
        if (errno != EEXIST) break;
    }
    *error = errno;
    return nullptr;
}

EntryWriter::EntryWriter(QString target, QByteArray temporary, int fd, int mode)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd), mode_(mode) {
    md5_ = EVP_MD_CTX_new();
    VALDMOOR_ASSERT(md5_ != nullptr && EVP_DigestInit_ex(md5_, EVP_md5(), nullptr) == 1);
}

EntryWriter::~EntryWriter() {
    Discard();
    EVP_MD_CTX_free(md5_);
}

bool EntryWriter::Write(const char* data, std::size_t length, std::size_t* written) {
    *written = 0;
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    VALDMOOR_ASSERT(EVP_DigestUpdate(md5_, data, length) == 1);
    while (*written < length) {
        const ssize_t n = ::write(fd_, data + *written, length - *written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        *written += std::size_t(n);
    }
    return true;
}

Digest EntryWriter::Finish() {
    Digest digest{};
    unsigned int length = 0;
    VALDMOOR_ASSERT(EVP_DigestFinal_ex(md5_, digest.data(), &length) == 1);
    if (fd_ >= 0) {
        if (mode_ >= 0 && ::fchmod(fd_, mode_t(mode_)) != 0) {
            error_ = errno;
            broken_ = true;
        }
        if (::close(fd_) != 0) {
            error_ = errno;
            broken_ = true;
        }
        fd_ = -1;
    }
    return digest;
}

bool EntryWriter::Commit() {
    if (fd_ >= 0) Finish();
    if (temporary_.isEmpty()) return false;
    if (broken_) {
        Discard();
        return false;
    }
    if (::rename(temporary_.constData(), QFile::encodeName(target_).constData()) != 0) {
        error_ = errno;
        Discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void EntryWriter::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlink(temporary_.constData());
        temporary_.clear();
    }
}

}  // namespace valdmoor
