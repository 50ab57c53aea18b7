#pragma once
// Progress of the compression on stderr: a counter rewritten in place when stderr is a terminal,
// otherwise one line per file. Called from one thread only (the one writing the files).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace valdmoor::publish {

class Progress {
  public:
    explicit Progress(std::FILE* out);
    void Start(std::size_t files, std::uint64_t bytes);
    void Advance(std::uint64_t bytes);
    void FileDone(const std::string& name, std::uint64_t bytes, std::int64_t compressed);
    void Finish();

  private:
    void Show();

    std::FILE* out_;
    bool terminal_;
    std::size_t files_ = 0, filesDone_ = 0;
    std::uint64_t bytes_ = 0, bytesDone_ = 0;
    std::chrono::steady_clock::time_point shown_{};
};

}  // namespace valdmoor::publish
