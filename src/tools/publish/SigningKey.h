#pragma once
// The publisher's private key (--sign KEY): an Ed25519 key in PEM, as `openssl genpkey
// -algorithm ed25519` writes it, in a file only its owner can read (as ssh asks of its keys).
// Where the key may lie relative to the trees is Publish's check; this reads it. Nothing of the
// key reaches a message.

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "common/Ed25519.h"

namespace valdmoor::publish {

// A file as the system knows it, whatever path or link leads to it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct SigningKey {
    std::unique_ptr<Ed25519Signer> signer;
    FileIdentity file;  // the file it was read from
};

// Throws PublishError (a failure) when the file cannot be read, is no regular file (a FIFO is
// refused without waiting for a writer), others than its owner may read or write it, or it
// holds no Ed25519 private key.
SigningKey LoadSigningKey(const std::filesystem::path& file);

// The 64 raw bytes of the signature of manifest, what files.xml.sig holds.
std::string SignManifest(const Ed25519Signer& signer, const std::string& manifest);

}  // namespace valdmoor::publish
