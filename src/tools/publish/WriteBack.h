#pragma once
// Starts writing to disk, on a thread of its own, what the sync before the switch would
// otherwise have to write all at once: first whatever is already waiting on the file system
// of the tree (one syncfs), then each file handed in once it is finished
// (sync_file_range(SYNC_FILE_RANGE_WRITE): written back, not waited for). The disk then works
// while the cores compress, and the final sync finds little left.
//
// Nothing here makes a file durable or reports a failure: the sync before the switch still does
// both. Add may be called from any thread; it never blocks on the disk. Destroying the object
// drops files not yet started and waits only for the call in progress.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace valdmoor::publish {

class WriteBack {
  public:
    explicit WriteBack(std::filesystem::path folder);
    ~WriteBack();
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    void Add(std::filesystem::path file);

  private:
    void Run();

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::condition_variable added_;
    std::deque<std::filesystem::path> files_;
    bool stop_ = false;
    std::jthread thread_;  // last: it starts once the rest is set up
};

}  // namespace valdmoor::publish
