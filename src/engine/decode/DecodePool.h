#pragma once
// The worker threads that decode bzip2 data for a run's transfers, one per logical processor.
// Tasks run in the order they were submitted, each on one worker; a task must not wait for a
// task submitted after it.
//
// Threads: Submit from any thread (the run's worker in practice). The workers run at a lower
// priority than the threads that feed them and take their output. The pool owns its threads;
// its destructor lets the tasks already submitted run to their end, then joins the threads.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace valdmoor {

class DecodePool {
  public:
    explicit DecodePool(unsigned threads = 0);  // 0: one per logical processor
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    void Submit(std::function<void()> task);
    unsigned Size() const { return unsigned(threads_.size()); }

  private:
    static constexpr int kNice = 5;
    void Work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace valdmoor
