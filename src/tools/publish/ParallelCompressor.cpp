#include "tools/publish/ParallelCompressor.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

#include "bzip2/encode/Bzip2Blocks.h"
#include "common/Hex.h"
#include "common/Md5.h"
#include "common/Sha256.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ServedFile.h"

namespace valdmoor::publish {
namespace {

struct Task {
    std::size_t job;
    std::uint64_t offset;
    std::size_t length;
    bool whole;  // the job's only block: the worker writes the whole file
};

struct Packed {
    std::string raw;  // what was read: the MD5 covers exactly this
    CompressedBlock block;
    std::string error;       // reading or compressing failed
    std::string writeError;  // a whole file could not be written (a PublishError's text)
    CompressResult written;  // a whole file: its result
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
    // A file hashed elsewhere: its digests as they are.
    void Skip(std::size_t file, Hashes hashes) {
        std::lock_guard lock(mutex_);
        hashes_[file] = std::move(hashes);
    }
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

// Workers claim blocks with one atomic index and may run at most window_ blocks ahead of the
// writer (a semaphore of that many permits, one given back per block written); each block's
// slot has its own ready flag, so that finishing a block wakes only a writer waiting for that
// block. One shared lock and condition for all of this made every block wake every worker, and
// on a busy machine the writer then waited milliseconds for the lock at each small file.
class Pipeline {
  public:
    Pipeline(const std::vector<CompressJob>& jobs, unsigned threads, Progress& progress,
             WriteBack* writeBack)
        : jobs_(jobs),
          progress_(progress),
          writeBack_(writeBack),
          threads_(threads == 0 ? 1 : threads) {}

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
    struct Slot {
        std::optional<Packed> packed;
        std::atomic<bool> ready{false};
    };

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
                     static_cast<std::size_t>(std::min<std::uint64_t>(kBlockInput, size - at)),
                     size <= kBlockInput});
            total += size;
        }
        firstTask_.push_back(tasks_.size());
        slots_ = std::make_unique<Slot[]>(tasks_.size());
        window_ = std::size_t{threads_} * 3;
        permits_.release(static_cast<std::ptrdiff_t>(window_));
        progress_.Start(jobs_.size(), total);
    }

    void Work() {
        BlockCompressor compressor;
        for (;;) {
            permits_.acquire();
            if (stop_.load()) return;
            const std::size_t t = nextTask_.fetch_add(1);
            if (t >= tasks_.size()) return;
            Slot& slot = slots_[t];
            slot.packed = Pack(tasks_[t], compressor);
            if (tasks_[t].whole && slot.packed->error.empty()) WriteWhole(tasks_[t], *slot.packed);
            slot.ready.store(true, std::memory_order_release);
            slot.ready.notify_one();
        }
    }

    Packed Pack(const Task& task, BlockCompressor& compressor) {
        Packed packed;
        try {
            packed.raw = ReadChunk(jobs_[task.job].source, task.offset, task.length);
            if (!packed.raw.empty()) packed.block = compressor.Compress(packed.raw);
        } catch (const std::exception& e) {
            packed.error = e.what();
        }
        return packed;
    }

    // A file of one block is written by the worker that compressed it, so that the files of a
    // folder of small ones are written on every core; the writer only reports them in order.
    void WriteWhole(const Task& task, Packed& packed) {
        try {
            ServedFile out(jobs_[task.job].target);
            Bzip2StreamWriter stream;
            if (!packed.raw.empty()) stream.Add(packed.block);
            stream.Finish();
            const std::vector<std::uint8_t> bytes = stream.TakePending();
            out.Write(bytes.data(), bytes.size());
            out.Commit(AtomicFile::Durability::Unsynced);
            if (writeBack_) writeBack_->Add(jobs_[task.job].target);
            packed.written.compressedSize = static_cast<std::int64_t>(bytes.size());
        } catch (const std::exception& e) {
            packed.writeError = e.what();
            return;
        }
        Md5 md5;
        Sha256 sha256;
        Digest digest{};
        Sha256Digest strong{};
        md5.Update(packed.raw.data(), packed.raw.size());
        sha256.Update(packed.raw.data(), packed.raw.size());
        // Publish has made sure the library does both.
        md5.Final(digest);
        sha256.Final(strong);
        packed.written.hash = ToHex(digest);
        packed.written.sha256 = ToHex(strong);
    }

    Packed Await(std::size_t t) {
        Slot& slot = slots_[t];
        slot.ready.wait(false, std::memory_order_acquire);
        Packed packed = std::move(*slot.packed);
        slot.packed.reset();
        permits_.release();
        return packed;
    }

    CompressResult WriteJob(std::size_t j, Hasher& hasher) {
        const CompressJob& job = jobs_[j];
        if (firstTask_[j + 1] - firstTask_[j] == 1 && tasks_[firstTask_[j]].whole)
            return ReportWhole(j, hasher);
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
        if (writeBack_) writeBack_->Add(job.target);
        progress_.FileDone(job.name, read, result.compressedSize);
        return result;
    }

    CompressResult ReportWhole(std::size_t j, Hasher& hasher) {
        const CompressJob& job = jobs_[j];
        Packed packed = Await(firstTask_[j]);
        if (!packed.error.empty())
            throw PublishError("cannot compress " + job.source.string() + ": " + packed.error);
        if (!packed.writeError.empty()) throw PublishError(packed.writeError);
        progress_.Advance(packed.raw.size());
        progress_.FileDone(job.name, packed.raw.size(), packed.written.compressedSize);
        hasher.Skip(j, {packed.written.hash, packed.written.sha256});
        return packed.written;
    }

    // Every worker that waits for a permit gets one and sees the stop.
    void StopWorkers() {
        stop_.store(true);
        permits_.release(static_cast<std::ptrdiff_t>(threads_));
    }

    const std::vector<CompressJob>& jobs_;
    Progress& progress_;
    WriteBack* writeBack_;
    unsigned threads_;
    std::vector<Task> tasks_;
    std::vector<std::size_t> firstTask_;  // a job's tasks: [firstTask_[j], firstTask_[j + 1])
    std::unique_ptr<Slot[]> slots_;
    std::counting_semaphore<> permits_{0};
    std::atomic<std::size_t> nextTask_{0};
    std::atomic<bool> stop_{false};
    std::size_t window_ = 0;
};

}  // namespace

std::vector<CompressResult> CompressAll(const std::vector<CompressJob>& jobs, unsigned threads,
                                        Progress& progress, WriteBack* writeBack) {
    return Pipeline(jobs, threads, progress, writeBack).Run();
}

}  // namespace valdmoor::publish
