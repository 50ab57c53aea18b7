#include "tools/publish/ParallelCompressor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "common/Hex.h"
#include "common/Md5.h"
#include "common/Sha256.h"
#include "tools/publish/Bzip2Blocks.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ServedFile.h"

namespace valdmoor::publish {
namespace {

struct Task {
    std::size_t job;
    std::uint64_t offset;
    std::size_t length;
};

struct Packed {
    std::string raw;  // what was read: the MD5 covers exactly this
    CompressedBlock block;
    std::string error;
};

// A short read (the file shrank meanwhile) packs what is there; the hash follows the bytes.
std::string ReadChunk(const std::filesystem::path& file, std::uint64_t offset, std::size_t length) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::strerror(errno));
    std::string data(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, data.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            throw std::runtime_error(std::strerror(error));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

// The digests (MD5 and SHA-256) run on a thread of their own, in file order, beside the joining
// of the blocks. At most `bound` chunks wait for it.
class Hasher {
  public:
    Hasher(std::size_t files, std::size_t bound)
        : hashes_(files), bound_(bound), thread_([this] { Run(); }) {}
    ~Hasher() { Stop(true); }

    void Add(std::size_t file, std::string data) { Push({file, std::move(data), false}); }
    void End(std::size_t file) { Push({file, {}, true}); }
    struct Hashes {
        std::string md5, sha256;
    };
    // Waits until every chunk added is hashed.
    std::vector<Hashes> Finish() {
        Stop(false);
        return std::move(hashes_);
    }

  private:
    struct Item {
        std::size_t file;
        std::string data;
        bool end;
    };

    void Push(Item item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < bound_; });
        queue_.push_back(std::move(item));
        changed_.notify_all();
    }

    void Run() {
        Md5 md5;
        Sha256 sha256;
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return abandon_ || done_ || !queue_.empty(); });
                if (abandon_ || queue_.empty()) return;
                item = std::move(queue_.front());
                queue_.pop_front();
                changed_.notify_all();
            }
            if (!item.end) {
                md5.Update(item.data.data(), item.data.size());
                sha256.Update(item.data.data(), item.data.size());
            } else {
                Digest digest{};
                Sha256Digest strong{};
                // Publish has made sure the library does both.
                md5.Final(digest);
                sha256.Final(strong);
                hashes_[item.file] = {ToHex(digest), ToHex(strong)};
                md5 = Md5();
                sha256 = Sha256();
            }
        }
    }

    void Stop(bool abandon) {
        {
            std::lock_guard lock(mutex_);
            (abandon ? abandon_ : done_) = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::vector<Hashes> hashes_;
    std::size_t bound_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    bool done_ = false, abandon_ = false;
    std::jthread thread_;  // last: it starts once the rest is set up
};

class Pipeline {
  public:
    Pipeline(const std::vector<CompressJob>& jobs, unsigned threads, Progress& progress)
        : jobs_(jobs), progress_(progress), threads_(threads == 0 ? 1 : threads) {}

    std::vector<CompressResult> Run() {
        PlanTasks();
        std::vector<std::jthread> workers;
        unsigned count = static_cast<unsigned>(std::min<std::size_t>(threads_, tasks_.size()));
        for (unsigned i = 0; i < count; ++i) workers.emplace_back([this] { Work(); });
        std::vector<CompressResult> results;
        Hasher hasher(jobs_.size(), window_);
        try {
            for (std::size_t j = 0; j < jobs_.size(); ++j) results.push_back(WriteJob(j, hasher));
        } catch (...) {
            StopWorkers();
            throw;
        }
        StopWorkers();
        std::vector<Hasher::Hashes> hashes = hasher.Finish();
        for (std::size_t j = 0; j < jobs_.size(); ++j) {
            results[j].hash = std::move(hashes[j].md5);
            results[j].sha256 = std::move(hashes[j].sha256);
        }
        return results;
    }

  private:
    void PlanTasks() {
        std::uint64_t total = 0;
        for (std::size_t j = 0; j < jobs_.size(); ++j) {
            std::error_code error;
            std::uint64_t size = std::filesystem::file_size(jobs_[j].source, error);
            if (error)
                throw PublishError("cannot read " + jobs_[j].source.string() + ": " +
                                   error.message());
            firstTask_.push_back(tasks_.size());
            for (std::uint64_t at = 0; at < size; at += kBlockInput)
                tasks_.push_back(
                    {j, at,
                     static_cast<std::size_t>(std::min<std::uint64_t>(kBlockInput, size - at))});
            total += size;
        }
        firstTask_.push_back(tasks_.size());
        slots_.resize(tasks_.size());
        window_ = std::size_t{threads_} * 3;
        progress_.Start(jobs_.size(), total);
    }

    void Work() {
        for (;;) {
            std::size_t t;
            {
                std::unique_lock lock(mutex_);
                workReady_.wait(lock, [this] {
                    return stop_ || nextTask_ >= tasks_.size() || nextTask_ < consumed_ + window_;
                });
                if (stop_ || nextTask_ >= tasks_.size()) return;
                t = nextTask_++;
            }
            Packed packed = Pack(tasks_[t]);
            {
                std::lock_guard lock(mutex_);
                slots_[t] = std::move(packed);
            }
            doneReady_.notify_all();
        }
    }

    Packed Pack(const Task& task) {
        Packed packed;
        try {
            packed.raw = ReadChunk(jobs_[task.job].source, task.offset, task.length);
            if (!packed.raw.empty()) packed.block = CompressBlock(packed.raw);
        } catch (const std::exception& e) {
            packed.error = e.what();
        }
        return packed;
    }

    Packed Await(std::size_t t) {
        Packed packed;
        {
            std::unique_lock lock(mutex_);
            doneReady_.wait(lock, [&] { return slots_[t].has_value(); });
            packed = std::move(*slots_[t]);
            slots_[t].reset();
            ++consumed_;
        }
        workReady_.notify_all();
        return packed;
    }

    CompressResult WriteJob(std::size_t j, Hasher& hasher) {
        const CompressJob& job = jobs_[j];
        ServedFile out(job.target);
        Bzip2StreamWriter stream;
        CompressResult result;
        std::uint64_t read = 0;
        auto flush = [&] {
            std::vector<std::uint8_t> bytes = stream.TakePending();
            out.Write(bytes.data(), bytes.size());
            result.compressedSize += static_cast<std::int64_t>(bytes.size());
        };
        for (std::size_t t = firstTask_[j]; t < firstTask_[j + 1]; ++t) {
            Packed packed = Await(t);
            if (!packed.error.empty())
                throw PublishError("cannot compress " + job.source.string() + ": " + packed.error);
            if (packed.raw.empty()) continue;
            stream.Add(packed.block);
            flush();
            read += packed.raw.size();
            progress_.Advance(packed.raw.size());
            hasher.Add(j, std::move(packed.raw));
        }
        hasher.End(j);
        stream.Finish();
        flush();
        out.Commit(AtomicFile::Durability::Unsynced);
        progress_.FileDone(job.name, read, result.compressedSize);
        return result;
    }

    void StopWorkers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        workReady_.notify_all();
    }

    const std::vector<CompressJob>& jobs_;
    Progress& progress_;
    unsigned threads_;
    std::vector<Task> tasks_;
    std::vector<std::size_t> firstTask_;  // a job's tasks: [firstTask_[j], firstTask_[j + 1])
    std::vector<std::optional<Packed>> slots_;
    std::mutex mutex_;
    std::condition_variable workReady_, doneReady_;
    std::size_t nextTask_ = 0, consumed_ = 0, window_ = 0;
    bool stop_ = false;
};

}  // namespace

std::vector<CompressResult> CompressAll(const std::vector<CompressJob>& jobs, unsigned threads,
                                        Progress& progress) {
    return Pipeline(jobs, threads, progress).Run();
}

}  // namespace valdmoor::publish
