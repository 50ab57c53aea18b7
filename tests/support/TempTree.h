#pragma once
// A temporary folder for one test, removed with everything in it when the test ends, and small
// helpers to put files into it and read them back.

#include <filesystem>
#include <string>

namespace valdmoor::test {

class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& Path() const { return root_; }

  private:
    std::filesystem::path root_;
};

// Writes content to path, creating its folders.
void WriteFile(const std::filesystem::path& path, const std::string& content);
std::string ReadFile(const std::filesystem::path& path);
// n bytes that compress badly, the same for the same seed.
std::string Incompressible(std::size_t n, unsigned seed);
// One bzip2 stream of content (block size 9).
std::string Bzip2(const std::string& content);
// Decodes a single bzip2 stream; throws std::runtime_error when data is not exactly one stream.
std::string Bunzip2(const std::string& data);

}  // namespace valdmoor::test
