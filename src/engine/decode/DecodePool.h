#pragma once
// The worker threads that decode bzip2 data for a run's transfers, one per logical processor.
// Tasks run in the order they were submitted, each on one worker. A task that waits for tasks
// submitted after it (a batch entry decoded block by block feeds its blocks to the pool) waits
// through HelpUntil, which runs queued tasks meanwhile: however many such tasks hold the
// workers, the tasks they wait for still run.
//
// Memory: each worker has one BlockDecoder (3.6 MB of tables at block size 9), made once and
// lent to every task it runs, those it runs while helping included; a task that helps keeps
// nothing in the decoder across HelpUntil.
//
// Threads: Submit from any thread (the run's worker in practice). The workers run at a lower
// priority than the threads that feed them and take their output. What escapes a task is
// caught on the worker and handed to failure, which the decoders that use the pool hand their
// own threads' failures to as well, and which its owner looks at; the worker goes on with the
// next task. A task that others wait for must end itself before it lets a failure escape. The
// pool owns its threads; its destructor lets the tasks already submitted run to their end,
// then joins the threads. failure must outlive the pool.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ThreadFailure.h"

namespace valdmoor {

class BlockDecoder;

class DecodePool {
  public:
    // A task gets the decoder of the worker it runs on.
    using Task = std::function<void(BlockDecoder& decoder)>;

    // threads 0: one per logical processor.
    explicit DecodePool(ThreadFailure& failure, unsigned threads = 0);
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    void Submit(Task task);
    // Returns once done() holds, running submitted tasks on the calling thread meanwhile; done
    // is asked again after each task and after each Poke. From a task of this pool.
    void HelpUntil(const std::function<bool()>& done);
    // What a HelpUntil waits for may have changed.
    void Poke();
    unsigned Size() const { return unsigned(threads_.size()); }
    // Where the pool's workers, and the threads of the decoders on it, hand their failures.
    ThreadFailure& Failure() { return failure_; }

  private:
    static constexpr int kNice = 5;
    void Work(std::size_t index);
    bool RunOne(BlockDecoder& decoder);  // a submitted task, if any, on the calling thread
    BlockDecoder& DecoderOfThisThread();

    ThreadFailure& failure_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::uint64_t pokes_ = 0;
    std::vector<std::unique_ptr<BlockDecoder>> decoders_;  // decoders_[i] for threads_[i]
    std::vector<std::thread> threads_;
};

}  // namespace valdmoor
