/*
 * Runs one background thread that takes finished files from a queue and asks the kernel to start
 * writing them out. Add and the destructor change the queue and the stop flag under the mutex,
 * then wake the thread.
 */
#include "tools/publish/WriteBack.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/AtomicFile.h"

namespace valdmoor::publish {
namespace {

void StartWriting(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A file that cannot be opened is skipped, as this is only a head start.
    if (fd < 0) return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

}  // namespace

WriteBack::WriteBack(std::filesystem::path folder)
    : folder_(std::move(folder)), thread_([this] { Run(); }) {}

WriteBack::~WriteBack() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // The jthread is declared last, so it is destroyed and joined first, while the mutex and queue
    // still exist.
    added_.notify_all();
}

void WriteBack::Add(std::filesystem::path file) {
    {
        std::lock_guard lock(mutex_);
        files_.push_back(std::move(file));
    }
    added_.notify_one();
}

void WriteBack::Run() {
    SyncFileSystem(folder_);  // its result is the final sync's to report
    for (;;) {
        std::filesystem::path file;
        {
            std::unique_lock lock(mutex_);
            added_.wait(lock, [this] { return stop_ || !files_.empty(); });
            // Checked before the queue, so files still waiting are dropped.
            if (stop_) return;
            file = std::move(files_.front());
            files_.pop_front();
        }
        StartWriting(file);
    }
}

}  // namespace valdmoor::publish
