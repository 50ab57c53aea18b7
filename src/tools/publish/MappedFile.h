#pragma once
// A source file's content mapped read-only, for the chunk store's work on files larger than
// memory would like to hold twice. The mapping belongs to the object; any thread may read it.

#include <cstdint>
#include <filesystem>
#include <span>

namespace valdmoor::publish {

class MappedFile {
  public:
    // Throws PublishError naming the file when it cannot be opened or mapped.
    explicit MappedFile(const std::filesystem::path& file);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;

    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace valdmoor::publish
