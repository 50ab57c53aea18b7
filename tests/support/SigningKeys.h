#pragma once
// Ed25519 key pairs made for one test, written as openssl writes them: NAME.pem (the private
// key, PKCS#8, mode 0600) and NAME.pub (the public key) in a folder the test owns. No key is
// built into any test.

#include <filesystem>
#include <string>

namespace valdmoor::test {

struct KeyFiles {
    std::filesystem::path privateKey;
    std::filesystem::path publicKey;
    std::string publicHex;  // the 32 raw bytes of the public key, as quillmark --show prints them
};

KeyFiles MakeKeyPair(const std::filesystem::path& folder, const std::string& name);

}  // namespace valdmoor::test
