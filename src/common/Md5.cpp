/*
 * Computes MD5 digests through an OpenSSL context that Md5 owns, and feeds it a file's content
 * block by block. A null context_ stands for an unusable object, which Update and Final check
 * before they call the library.
 */
#include "common/Md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace valdmoor {

Md5::Md5() : context_(EVP_MD_CTX_new()) {
    // A context that cannot be initialised is freed at once, so that null is the one sign of
    // failure.
    if (context_ != nullptr && EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        context_ = nullptr;
    }
}

Md5::~Md5() {
    EVP_MD_CTX_free(context_);
}

Md5::Md5(Md5&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

// After the swap the other object holds the old context and frees it in its destructor.
Md5& Md5::operator=(Md5&& other) noexcept {
    std::swap(context_, other.context_);
    return *this;
}

bool Md5::Update(const void* data, std::size_t length) {
    return context_ != nullptr && EVP_DigestUpdate(context_, data, length) == 1;
}

bool Md5::Final(Digest& digest) {
    unsigned int length = 0;
    return context_ != nullptr && EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 &&
           length == digest.size();
}

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

}  // namespace

int OpenForDigest(const std::filesystem::path& path, FileMd5Result& result) {
    // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.openError = errno;
        return -1;
    }
    struct stat opened {};
    // The check is on the descriptor, not the path, so the file examined is the one read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        result.notRegular = true;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FileMd5Result Md5OfFile(const std::filesystem::path& path, Digest& digest) {
    FileMd5Result result;
    const int fd = OpenForDigest(path, result);
    if (fd < 0) return result;
    const FdCloser closer{fd};
    Md5 md5;
    unsigned char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.readError = errno;
            return result;
        }
        if (got == 0) break;
        // When the library fails here, computed stays false with both error numbers 0 and
        // notRegular false.
        if (!md5.Update(block, static_cast<std::size_t>(got))) return result;
    }
    result.computed = md5.Final(digest);
    return result;
}

}  // namespace valdmoor
