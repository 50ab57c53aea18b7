#pragma once
// MD5 through OpenSSL's EVP interface; one object per thread.

#include <openssl/evp.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace valdmoor::publish {

class Md5 {
  public:
    Md5();
    void Update(const void* data, std::size_t length);
    std::string FinalHex();  // 32 lower-case hex digits; the object is spent afterwards

  private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// MD5 of a file's content; throws PublishError when it cannot be read.
std::string FileMd5(const std::filesystem::path& file);

}  // namespace valdmoor::publish
