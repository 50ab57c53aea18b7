// Strong digests and signatures: SHA-256 against known values, Ed25519 keys read as openssl
// writes them, and signatures that hold only for the exact bytes and the key that made them.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/Ed25519.h"
#include "common/Hex.h"
#include "common/Sha256.h"

namespace valdmoor {
namespace {

// The span views the string's own storage without copying, so the string must outlive it. The
// tests therefore pass named strings and struct members, never a temporary kept for later.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A fresh key pair as PEM texts (private, public), made here so that no key is built in.
std::pair<std::string, std::string> NewKeyPair(int id = EVP_PKEY_ED25519) {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(id, nullptr);
    EXPECT_TRUE(context && EVP_PKEY_keygen_init(context) == 1);
    // The modulus size is an RSA setting and goes in between keygen_init and keygen. An Ed25519
    // key has one fixed size, so its context gets no such call.
    if (id == EVP_PKEY_RSA) EVP_PKEY_CTX_set_rsa_keygen_bits(context, 1024);
    EXPECT_EQ(EVP_PKEY_keygen(context, &key), 1);
    EVP_PKEY_CTX_free(context);
    // Serialises the one key in either form through a memory BIO. It captures the key pointer by
    // reference, so it must run before EVP_PKEY_free.
    const auto text = [&](bool isPrivate) {
        BIO* bio = BIO_new(BIO_s_mem());
        if (isPrivate)
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        else
            PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        // The pointer leads into the BIO's own buffer, so the string has to copy the bytes before
        // BIO_free releases them.
        const long length = BIO_get_mem_data(bio, &data);
        std::string pem(data, std::size_t(length));
        BIO_free(bio);
        return pem;
    };
    std::pair<std::string, std::string> pair{text(true), text(false)};
    EVP_PKEY_free(key);
    return pair;
}

TEST(Sha256, KnownDigestsOfBytesInPiecesAndOfAFile) {
    Sha256 sha;
    ASSERT_TRUE(sha.Valid());
    // The expected text below is the SHA-256 of "abc". Feeding one byte and then two must give the
    // same digest as feeding all three at once.
    EXPECT_TRUE(sha.Update("a", 1));
    EXPECT_TRUE(sha.Update("bc", 2));
    Sha256Digest digest{};
    ASSERT_TRUE(sha.Final(digest));
    EXPECT_EQ(ToHex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // The process id in the name keeps test runs that go on at the same time from sharing the
    // file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("sha256-" + std::to_string(::getpid()));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(file, std::ios::binary) << std::string(200'000, 'x');  // several reads
    Sha256 whole;
    const std::string content(200'000, 'x');
    Sha256Digest expected{};
    ASSERT_TRUE(whole.Update(content.data(), content.size()) && whole.Final(expected));
    // Starting at -1 makes the check for 0 prove that success writes the error too.
    int error = -1;
    EXPECT_TRUE(Sha256OfFile(file, digest, &error));
    EXPECT_EQ(error, 0);
    // Until the file was hashed, digest still held the value for "abc", so equality shows that it
    // was replaced.
    EXPECT_EQ(digest, expected);
    std::filesystem::remove(file);
    EXPECT_FALSE(Sha256OfFile(file, digest, &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(Ed25519, ASignatureHoldsForItsBytesAndItsKeyOnly) {
    const auto [privatePem, publicPem] = NewKeyPair();
    const auto [otherPrivate, otherPublic] = NewKeyPair();
    std::string error;
    const std::unique_ptr<Ed25519Signer> signer = Ed25519Signer::FromPem(privatePem, &error);
    ASSERT_TRUE(signer) << error;
    const std::optional<Ed25519PublicKey> key = PublicKeyFromPem(publicPem, &error);
    const std::optional<Ed25519PublicKey> other = PublicKeyFromPem(otherPublic, &error);
    // The cases below hold references into these two optionals, so both must have values and stay
    // alive until the loop ends.
    ASSERT_TRUE(key && other) << error;
    // The signer was given only the private PEM, so its public half must come out equal to the one
    // read from the public PEM.
    EXPECT_EQ(signer->PublicKey(), *key);

    const std::string message = "<files serial=\"7\"/>\n";
    const std::optional<Ed25519Signature> made = signer->Sign(Bytes(message));
    ASSERT_TRUE(made);
    // As a string the signature can also be cut to 63 bytes or grown to 65, around the 64 that
    // Ed25519 defines.
    const std::string signature(reinterpret_cast<const char*>(made->data()), made->size());
    std::string flipped = signature;
    flipped[10] = char(flipped[10] ^ 1);

    struct Case {
        const char* what;
        const Ed25519PublicKey& key;
        std::string message, signature;
        bool valid;
    };
    // Each row after the first changes one thing in the valid combination, so a failure points at
    // a single cause.
    const Case cases[] = {
        {"as signed", *key, message, signature, true},
        {"one byte of the message changed", *key, "<files serial=\"8\"/>\n", signature, false},
        {"a byte appended", *key, message + " ", signature, false},
        {"another key", *other, message, signature, false},
        {"a bit of the signature flipped", *key, message, flipped, false},
        {"signature cut short", *key, message, signature.substr(0, 63), false},
        {"signature with a byte more", *key, message, signature + "x", false},
        {"no signature", *key, message, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyEd25519(c.key, Bytes(c.message), Bytes(c.signature)), c.valid) << c.what;
}

TEST(Ed25519, KeysOfTheWrongKindOrFormAreRefusedWithoutQuotingThem) {
    const auto [privatePem, publicPem] = NewKeyPair();
    const auto [rsaPrivate, rsaPublic] = NewKeyPair(EVP_PKEY_RSA);
    struct Case {
        const char* what;
        std::string pem;
        bool asPublic;
        std::string error;
    };
    const Case cases[] = {
        {"a private key where a public one belongs", privatePem, true, "not a PEM public key"},
        {"a public key where a private one belongs", publicPem, false, "not a PEM private key"},
        {"an RSA public key", rsaPublic, true, "not an Ed25519 public key"},
        {"an RSA private key", rsaPrivate, false, "not an Ed25519 private key"},
        {"no PEM at all", "hello", true, "not a PEM public key"},
        {"an empty file", "", false, "not a PEM private key"},
    };
    for (const Case& c : cases) {
        std::string error;
        // One reader returns an optional and the other a pointer, so both results are reduced to
        // whether a key came out.
        const bool read = c.asPublic ? PublicKeyFromPem(c.pem, &error).has_value()
                                     : Ed25519Signer::FromPem(c.pem, &error) != nullptr;
        EXPECT_FALSE(read) << c.what;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the message may go on with details.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        // This is part of the PEM header of both private keys, so finding it would mean that the
        // message repeats its input.
        EXPECT_EQ(error.find("BEGIN PRIVATE"), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace valdmoor
