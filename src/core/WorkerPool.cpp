#include "core/WorkerPool.h"

#include <algorithm>

#include "core/Exception.h"
#include "core/FaultPoint.h"

namespace valdmoor {

unsigned WorkerPool::DefaultHelpers() {
    return std::max(1u, std::thread::hardware_concurrency()) - 1;
}

WorkerPool::WorkerPool(unsigned helpers) {
    helpers_.reserve(helpers);
    for (unsigned n = 0; n < helpers; ++n) helpers_.emplace_back([this] { Help(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void WorkerPool::ForEach(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    ThreadFailure failure;
    {
        std::lock_guard lock(mutex_);
        body_ = &body;
        failure_ = &failure;
        count_ = count;
        next_ = 0;
        helping_ = helpers_.size();
        ++loop_;
    }
    started_.notify_all();
    RunCalls();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return helping_ == 0; });
    body_ = nullptr;
    failure_ = nullptr;
    lock.unlock();
    if (failure.Failed()) throw Exception(failure.First());
}

void WorkerPool::Help() {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            started_.wait(lock, [&] { return stopping_ || loop_ != seen; });
            if (stopping_) return;
            seen = loop_;
        }
        RunCalls();
        std::lock_guard lock(mutex_);
        if (--helping_ == 0) finished_.notify_one();
    }
}

// Indices are handed out under the lock: a loop's calls are few and long (a folder, a piece of
// the list), never one per entry.
void WorkerPool::RunCalls() {
    for (;;) {
        std::size_t index;
        const std::function<void(std::size_t)>* body;
        ThreadFailure* failure;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= count_) return;
            index = next_++;
            body = body_;
            failure = failure_;
        }
        const bool ran = failure->Guard("worker", [body, index] {
            FaultPoint("pool");
            (*body)(index);
        });
        if (ran) continue;
        std::lock_guard lock(mutex_);
        next_ = count_;  // the loop has failed: no call starts after this one
    }
}

}  // namespace valdmoor
