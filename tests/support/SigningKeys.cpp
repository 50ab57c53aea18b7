/*
 * Generates an Ed25519 key pair, writes each half to its own PEM file and returns the two paths
 * together with the public key in hexadecimal. Any failure to create the key or write a file is
 * thrown.
 */
#include "SigningKeys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

#include "common/Hex.h"

namespace valdmoor::test {

namespace {

void WritePem(const std::filesystem::path& file, EVP_PKEY* key, bool isPrivate) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + file.string());
    // The mode is narrowed while the file is still empty, before the key is written into it.
    if (isPrivate) ::chmod(file.c_str(), 0600);
    // The null cipher and passphrase arguments leave the private key unencrypted, so it can be
    // loaded without a prompt. Both functions return 1 on success.
    const int written = isPrivate
                            ? PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr)
                            : PEM_write_PUBKEY(out, key);
    std::fclose(out);
    if (written != 1) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

KeyFiles MakeKeyPair(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) throw std::runtime_error("no Ed25519 key");
    KeyFiles files{folder / (name + ".pem"), folder / (name + ".pub"), {}};
    WritePem(files.privateKey, key, true);
    WritePem(files.publicKey, key, false);
    std::uint8_t raw[32];
    // Goes in as the size of the buffer and comes back as the number of bytes written, 32 for
    // Ed25519.
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &length);
    files.publicHex = ToHex(raw);
    EVP_PKEY_free(key);
    return files;
}

}  // namespace valdmoor::test
