#include "engine/decode/DecodePool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "bzip2/decode/BlockDecoder.h"
#include "core/Assert.h"

namespace valdmoor {

DecodePool::DecodePool(ThreadFailure& failure, unsigned threads) : failure_(failure) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // Every decoder is there before any thread looks for its own; their tables come with the
    // first block each decodes.
    for (unsigned i = 0; i < threads; ++i) decoders_.push_back(std::make_unique<BlockDecoder>());
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { Work(i); });
}

DecodePool::~DecodePool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void DecodePool::Submit(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

bool DecodePool::RunOne(BlockDecoder& decoder) {
    Task task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    failure_.Guard("decoding", [&] { task(decoder); });
    return true;
}

// A task's thread is one of the pool's (threads_ is complete once any task has been submitted).
BlockDecoder& DecodePool::DecoderOfThisThread() {
    const std::thread::id self = std::this_thread::get_id();
    for (std::size_t i = 0; i < threads_.size(); ++i)
        if (threads_[i].get_id() == self) return *decoders_[i];
    AssertionFailed("HelpUntil on one of the pool's threads", __FILE__, __LINE__);
}

void DecodePool::HelpUntil(const std::function<bool()>& done) {
    BlockDecoder& decoder = DecoderOfThisThread();
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen = pokes_;  // before done() is asked: a change after that wakes the wait below
        }
        if (done()) return;
        if (RunOne(decoder)) continue;
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this, seen] { return pokes_ != seen || !tasks_.empty(); });
    }
}

void DecodePool::Poke() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++pokes_;
    }
    ready_.notify_all();
}

void DecodePool::Work(std::size_t index) {
    BlockDecoder& decoder = *decoders_[index];
    // Below the transfer's worker, which alone feeds the pool and puts its output in place: with
    // every core decoding, that one thread must not be the one kept waiting. (Raising one's own
    // nice value needs no rights; failing to is harmless.)
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing left to run
        }
        RunOne(decoder);
    }
}

}  // namespace valdmoor
