#pragma once
// SHA-256 through OpenSSL's EVP interface: of bytes fed in pieces, and of a file's content. The
// strong digest a manifest may carry beside each MD5. An object belongs to one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

struct evp_md_ctx_st;

namespace valdmoor {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
  public:
    // Valid() is false when the library cannot give a context (no memory); Update and Final
    // then fail.
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;

    bool Valid() const { return context_ != nullptr; }
    bool Update(const void* data, std::size_t length);
    // The digest of everything fed so far; the object is spent afterwards.
    bool Final(Sha256Digest& digest);

  private:
    evp_md_ctx_st* context_ = nullptr;
};

// SHA-256 of the file at path, read 64 KiB at a time. False with *error = errno (0 when the
// library failed) when the file could not be read to its end.
bool Sha256OfFile(const std::filesystem::path& path, Sha256Digest& digest, int* error);

}  // namespace valdmoor
