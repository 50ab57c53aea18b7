#include "engine/decode/DecodePool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace valdmoor {

DecodePool::DecodePool(ThreadFailure& failure, unsigned threads) : failure_(failure) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

DecodePool::~DecodePool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void DecodePool::Submit(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

bool DecodePool::RunOne() {
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    failure_.Guard("decoding", task);
    return true;
}

void DecodePool::HelpUntil(const std::function<bool()>& done) {
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen = pokes_;  // before done() is asked: a change after that wakes the wait below
        }
        if (done()) return;
        if (RunOne()) continue;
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

void DecodePool::Work() {
    // Below the transfer's worker, which alone feeds the pool and puts its output in place: with
    // every core decoding, that one thread must not be the one kept waiting. (Raising one's own
    // nice value needs no rights; failing to is harmless.)
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice);
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing left to run
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        failure_.Guard("decoding", task);
    }
}

}  // namespace valdmoor
