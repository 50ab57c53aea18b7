#pragma once
// Progress of a long step (compressing, storing chunks, making patches) on stderr: a counter
// rewritten in place when stderr is a terminal, otherwise one line per file. Called from one
// thread only (the one writing the files).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace valdmoor::publish {

class Progress {
  public:
    explicit Progress(std::FILE* out);
    // doing names the step in the counter, done in the lines per file; each step starts from
    // zero.
    void Start(std::size_t files, std::uint64_t bytes, std::string doing = "compressing",
               std::string done = "compressed");
    void Advance(std::uint64_t bytes);
    // written: the bytes written for the file, or -1 when there is no such figure.
    void FileDone(const std::string& name, std::uint64_t bytes, std::int64_t written);
    void Finish();

  private:
    void Show();

    std::FILE* out_;
    bool terminal_;
    std::string doing_ = "compressing";
    std::string done_ = "compressed";
    std::size_t files_ = 0, filesDone_ = 0;
    std::uint64_t bytes_ = 0, bytesDone_ = 0;
    std::chrono::steady_clock::time_point shown_{};
};

}  // namespace valdmoor::publish
