/*
 * Loads a private key from a file only its owner may access and signs manifests with it. The
 * checks run on the opened descriptor rather than the path, so what is checked is also what is
 * read. The PEM text lives only inside LoadSigningKey; callers keep the signer and the file's
 * identity, and SignManifest needs only the signer.
 */
#include "tools/publish/SigningKey.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/publish/PublishError.h"

namespace valdmoor::publish {

namespace {

constexpr std::size_t kLargestKeyFile = 64 * 1024;

// The key's text, wiped from memory when it goes.
class KeyText {
  public:
    ~KeyText() { OPENSSL_cleanse(text_.data(), text_.size()); }
    std::string& Text() { return text_; }

  private:
    std::string text_;
};

[[noreturn]] void Refuse(const std::filesystem::path& file, const std::string& why) {
    throw PublishError("--sign " + file.string() + ": " + why);
}

void ReadWhole(int fd, const std::filesystem::path& file, std::string& text) {
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Refuse(file, std::strerror(errno));
        if (got == 0) break;
        text.append(block, std::size_t(got));
        // Tested after each block, so an endless file stops early; 65536 bytes still pass, 65537
        // do not.
        if (text.size() > kLargestKeyFile) Refuse(file, "too large for a key");
    }
    OPENSSL_cleanse(block, sizeof block);
}

}  // namespace

SigningKey LoadSigningKey(const std::filesystem::path& file) {
    // Not blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) Refuse(file, std::strerror(errno));
    struct stat st {};
    KeyText pem;
    const bool statted = ::fstat(fd, &st) == 0;
    // Mode 0600 & 077 is 0 and is read; 0640 leaves 040 and is not. The refusals for these
    // conditions wait until the descriptor is closed.
    if (statted && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0) ReadWhole(fd, file, pem.Text());
    ::close(fd);
    if (!statted || !S_ISREG(st.st_mode)) Refuse(file, "not a regular file");
    if ((st.st_mode & 077) != 0)
        Refuse(file, "others than its owner may read or change it (chmod 600 it)");
    std::string why;
    // Device and inode come from the fstat of the descriptor that was read, so they fit the key
    // even if the path is renamed meanwhile.
    SigningKey key{Ed25519Signer::FromPem(pem.Text(), &why), {st.st_dev, st.st_ino}};
    if (!key.signer) Refuse(file, why);
    return key;
}

std::string SignManifest(const Ed25519Signer& signer, const std::string& manifest) {
    const std::optional<Ed25519Signature> signature = signer.Sign(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()));
    if (!signature) throw PublishError("the manifest could not be signed");
    return std::string(reinterpret_cast<const char*>(signature->data()), signature->size());
}

}  // namespace valdmoor::publish
