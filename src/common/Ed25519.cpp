/*
 * Reads Ed25519 keys from PEM text, signs and verifies through OpenSSL's EVP interface. Both key
 * readers share one PEM step and then check the key type and extract the raw public key.
 * Verification rebuilds an OpenSSL key from those raw bytes on each call, while a signer keeps its
 * private key object for its lifetime. OpenSSL's error queue is cleared after the PEM, signing and
 * verifying steps, so their failures do not surface in later, unrelated calls.
 */
#include "common/Ed25519.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace valdmoor {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyFree>;

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using ContextPointer = std::unique_ptr<EVP_MD_CTX, ContextFree>;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// The PEM reader's own reason is kept out of our texts: it can quote parts of the input.
template <typename Read>
KeyPointer ReadPem(std::string_view pem, Read read) {
    // The BIO reads pem in place, without a copy, so the text must outlive it. The length is
    // passed, so no terminator is needed.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!bio) return nullptr;
    KeyPointer key(read(bio.get()));
    ERR_clear_error();
    return key;
}

bool RawPublicKey(EVP_PKEY* key, Ed25519PublicKey& raw) {
    // length goes in as the room available and comes back as the bytes written; another size means
    // a different kind of key.
    std::size_t length = raw.size();
    return EVP_PKEY_get_raw_public_key(key, raw.data(), &length) == 1 && length == raw.size();
}

}  // namespace

std::optional<Ed25519PublicKey> PublicKeyFromPem(std::string_view pem, std::string* error) {
    const KeyPointer key =
        ReadPem(pem, [](BIO* bio) { return PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr); });
    if (!key) {
        *error = "not a PEM public key (BEGIN PUBLIC KEY)";
        return std::nullopt;
    }
    Ed25519PublicKey raw{};
    // The type is tested as well as the length, because other kinds, such as X25519, also have raw
    // keys of 32 bytes.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519 || !RawPublicKey(key.get(), raw)) {
        *error = "not an Ed25519 public key";
        return std::nullopt;
    }
    return raw;
}

bool VerifyEd25519(const Ed25519PublicKey& key, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
    // A signature of the wrong length is simply invalid and never reaches OpenSSL.
    if (signature.size() != std::tuple_size_v<Ed25519Signature>) return false;
    const KeyPointer pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const ContextPointer context(EVP_MD_CTX_new());
    // The chain stops at the first failure. No digest is named because Ed25519 does its own
    // hashing and takes the message in one call. Only a result of 1 counts, since OpenSSL also
    // reports errors with negative values.
    const bool valid =
        pkey && context &&
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
        EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                         message.size()) == 1;
    ERR_clear_error();
    return valid;
}

std::unique_ptr<Ed25519Signer> Ed25519Signer::FromPem(std::string_view pem, std::string* error) {
    // With no callback, OpenSSL's default one asks for the passphrase of an encrypted key on the
    // terminal.
    KeyPointer key = ReadPem(
        pem, [](BIO* bio) { return PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr); });
    if (!key) {
        *error = "not a PEM private key, or its passphrase was not given";
        return nullptr;
    }
    Ed25519PublicKey raw{};
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519 || !RawPublicKey(key.get(), raw)) {
        *error = "not an Ed25519 private key";
        return nullptr;
    }
    // release hands the key to the signer, whose destructor frees it.
    return std::unique_ptr<Ed25519Signer>(new Ed25519Signer(key.release(), raw));
}

Ed25519Signer::Ed25519Signer(evp_pkey_st* key, const Ed25519PublicKey& publicKey)
    : key_(key), public_(publicKey) {}

Ed25519Signer::~Ed25519Signer() {
    EVP_PKEY_free(key_);
}

// Each call has its own context and leaves the signer unchanged. Ed25519 is deterministic, so the
// same key and message give the same signature.
std::optional<Ed25519Signature> Ed25519Signer::Sign(std::span<const std::uint8_t> message) const {
    const ContextPointer context(EVP_MD_CTX_new());
    Ed25519Signature signature{};
    // The capacity on entry, the bytes written on return; anything but a full signature is treated
    // as a failure.
    std::size_t length = signature.size();
    const bool signed_ =
        context && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_) == 1 &&
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) ==
            1 &&
        length == signature.size();
    ERR_clear_error();
    if (!signed_) return std::nullopt;
    return signature;
}

}  // namespace valdmoor
