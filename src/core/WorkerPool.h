#pragma once
// Threads that stay for a run (one per logical processor, the caller's included) and run the
// calls of one loop at a time: ForEach runs body(0) ... body(count - 1), several at once and in
// no particular order, on the pool's threads and on the calling thread, and returns once every
// call has returned. Starting threads costs milliseconds each time on a busy machine; a run
// starts its pool once, while its list is still on the way.
//
// Threads: ForEach from one thread at a time. body must be safe to run so. What escapes a call
// of body, on whichever thread, is handed to the caller: no further calls start, the loop ends
// once the calls under way have returned, and ForEach throws an Exception carrying the first
// failure's Error on the calling thread. The pool owns its threads; its destructor ends them.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ThreadFailure.h"

namespace valdmoor {

class WorkerPool {
  public:
    // helpers: threads besides the caller's; by default one fewer than the logical processors.
    explicit WorkerPool(unsigned helpers = DefaultHelpers());
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void ForEach(std::size_t count, const std::function<void(std::size_t index)>& body);
    // Threads a loop runs on, the caller's included.
    std::size_t Width() const { return helpers_.size() + 1; }

    static unsigned DefaultHelpers();

  private:
    void Help();
    void RunCalls();

    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;              // the next index to call
    std::uint64_t loop_ = 0;            // grows with every ForEach
    std::size_t helping_ = 0;           // helpers still in the current loop
    ThreadFailure* failure_ = nullptr;  // the current loop's, which lives on the caller's stack
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace valdmoor
