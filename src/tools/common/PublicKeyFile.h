#pragma once
// The public key a tool is given as a file: PEM text as `openssl pkey -pubout` writes it, holding
// one Ed25519 key. Its 32 raw bytes are what builds carry and clients check signatures with.

#include <QString>
#include <optional>

#include "common/Ed25519.h"

namespace valdmoor::tools {

// nullopt with *error ("FILE: why") when the file cannot be read or holds no Ed25519 public key.
std::optional<Ed25519PublicKey> ReadPublicKeyFile(const QString& path, QString* error);

// The raw key as 64 lower-case hexadecimal digits, as `quillmark --show` prints it.
QString PublicKeyText(const Ed25519PublicKey& key);

}  // namespace valdmoor::tools
