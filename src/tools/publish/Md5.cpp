/*
 * Computes MD5 digests over data fed in pieces, through an OpenSSL context that the object owns
 * and frees. The constructor starts the digest, updates extend it and the final call closes it.
 * The file helper runs that sequence over a file read one mebibyte at a time, so its memory use
 * does not grow with the file.
 */
#include "Md5.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "PublishError.h"

namespace valdmoor::publish {

Md5::Md5() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1)
        throw PublishError("MD5 is not available");
}

void Md5::Update(const void* data, std::size_t length) {
    EVP_DigestUpdate(context_.get(), data, length);
}

std::string Md5::FinalHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xAF gives "af".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string FileMd5(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PublishError("cannot read " + file.string() + ": " + std::strerror(errno));
    Md5 md5;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may overwrite errno, so the read's error is kept for the message.
            int error = errno;
            ::close(fd);
            throw PublishError("cannot read " + file.string() + ": " + std::strerror(error));
        }
        if (n == 0) break;
        md5.Update(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return md5.FinalHex();
}

}  // namespace valdmoor::publish
