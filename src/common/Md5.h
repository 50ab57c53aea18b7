#pragma once
// MD5 through OpenSSL's EVP interface: of bytes fed in pieces, and of a file's content. An
// object belongs to one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

struct evp_md_ctx_st;

namespace valdmoor {

using Digest = std::array<std::uint8_t, 16>;

class Md5 {
  public:
    // Valid() is false when the library refuses MD5 (a FIPS-only configuration, no memory);
    // Update and Final then fail.
    Md5();
    ~Md5();
    Md5(Md5&& other) noexcept;
    Md5& operator=(Md5&& other) noexcept;

    bool Valid() const { return context_ != nullptr; }
    bool Update(const void* data, std::size_t length);
    // The digest of everything fed so far; the object is spent afterwards (assign a fresh one to
    // start again).
    bool Final(Digest& digest);

  private:
    evp_md_ctx_st* context_ = nullptr;
};

struct FileMd5Result {
    bool computed = false;    // digest holds the MD5 of the whole file
    int openError = 0;        // errno of an open that failed; nothing was read
    int readError = 0;        // errno of a read that failed; no digest
    bool notRegular = false;  // a FIFO, a device, a folder...: nothing was read
};

// MD5 of the regular file at path, read 64 KiB at a time. It is opened without blocking and
// looked at (fstat) before any read, so that a FIFO or a device there can neither hang nor feed
// the digest; such a path gives notRegular. A read that fails gives no digest (readError says
// why): the part before it is not the file.
FileMd5Result Md5OfFile(const std::filesystem::path& path, Digest& digest);

// The first part of Md5OfFile: the file at path opened for reading, without blocking on a FIFO
// or a device and only when it is a regular file. The descriptor (blocking again) belongs to the
// caller; -1 when there is none, with result.openError or result.notRegular saying why.
int OpenForDigest(const std::filesystem::path& path, FileMd5Result& result);

}  // namespace valdmoor
