#pragma once
// Ed25519 signatures through OpenSSL's EVP interface: the publisher signs a manifest's exact
// bytes with its private key, a client checks them against the public keys it was given.
// Keys are read from PEM text as `openssl genpkey -algorithm ed25519` and `openssl pkey
// -pubout` write them; a public key travels as its 32 raw bytes. A signature is 64 raw bytes,
// what `openssl pkeyutl -sign -rawin` writes. Plain functions and a value-like signer; any
// thread. No key material is ever put into an error text.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace valdmoor {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// The public key in pem ("BEGIN PUBLIC KEY"); nullopt with *error when the text holds none or
// one of another algorithm.
std::optional<Ed25519PublicKey> PublicKeyFromPem(std::string_view pem, std::string* error);

// True when signature is 64 bytes and a valid signature of message under key.
bool VerifyEd25519(const Ed25519PublicKey& key, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);

class Ed25519Signer {
  public:
    // The private key in pem ("BEGIN PRIVATE KEY", or an encrypted one, whose passphrase
    // OpenSSL asks for on the terminal). Null with *error when it holds no Ed25519 private key.
    static std::unique_ptr<Ed25519Signer> FromPem(std::string_view pem, std::string* error);
    ~Ed25519Signer();
    Ed25519Signer(const Ed25519Signer&) = delete;
    Ed25519Signer& operator=(const Ed25519Signer&) = delete;

    // nullopt only when the library fails.
    std::optional<Ed25519Signature> Sign(std::span<const std::uint8_t> message) const;
    const Ed25519PublicKey& PublicKey() const { return public_; }

  private:
    Ed25519Signer(evp_pkey_st* key, const Ed25519PublicKey& publicKey);

    evp_pkey_st* key_;
    Ed25519PublicKey public_;
};

}  // namespace valdmoor
