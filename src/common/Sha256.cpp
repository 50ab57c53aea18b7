/*
 * Keeps an OpenSSL digest context behind a pointer that is null after a failed set-up or once
 * moved out by construction; Update and Final test it before touching the library. The file
 * routine feeds one such object block by block, then takes the digest.
 */
#include "common/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace valdmoor {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ != nullptr && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        context_ = nullptr;
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

// Swapping leaves the old context to other, whose destructor frees it; self-assignment changes
// nothing.
Sha256& Sha256::operator=(Sha256&& other) noexcept {
    std::swap(context_, other.context_);
    return *this;
}

bool Sha256::Update(const void* data, std::size_t length) {
    return context_ != nullptr && EVP_DigestUpdate(context_, data, length) == 1;
}

bool Sha256::Final(Sha256Digest& digest) {
    unsigned int length = 0;
    return context_ != nullptr && EVP_DigestFinal_ex(context_, digest.data(), &length) == 1 &&
           length == digest.size();
}

bool Sha256OfFile(const std::filesystem::path& path, Sha256Digest& digest, int* error) {
    *error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    Sha256 sha;
    unsigned char block[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        // A signal that interrupts the read before data came is no failure: read again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = errno;
            ok = false;
        }
        if (got <= 0) break;
        // *error stays 0 here, which lets the caller tell a library failure from a failed read.
        if (!sha.Update(block, static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok && sha.Final(digest);
}

}  // namespace valdmoor
