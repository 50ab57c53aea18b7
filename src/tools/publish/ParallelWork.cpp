/*
 * Hands out indexes from one shared atomic counter to threads that live for a single call, and
 * passes on the first exception caught.
 */
#include "tools/publish/ParallelWork.h"

namespace valdmoor::publish {

void ParallelFor(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t index)>& body) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::exception_ptr failure;
    {
        // Leaving this scope joins the threads, so failure is read below without the lock.
        std::vector<std::jthread> workers;
        // 3 items on 8 threads start 3 workers.
        const unsigned width = std::max(1u, std::min<unsigned>(threads, unsigned(count)));
        for (unsigned t = 0; t < width; ++t)
            workers.emplace_back([&] {
                for (std::size_t i; !stop && (i = next++) < count;) {
                    try {
                        body(i);
                    } catch (...) {
                        const std::lock_guard lock(mutex);
                        if (!failure) failure = std::current_exception();
                        stop = true;
                    }
                }
            });
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace valdmoor::publish
