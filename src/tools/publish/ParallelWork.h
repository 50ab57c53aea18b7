#pragma once
// The publisher's store work on every core: ParallelFor runs body(0) ... body(count - 1) on
// `threads` threads, in no particular order; InOrder runs produce(i) on `threads` threads and
// hands each result to consume(i, result) on the calling thread in index order, with at most
// `ahead` results waiting, so that memory stays bounded however long the list.
//
// A body or producer that throws stops the claiming of new indexes; once the threads have ended
// the first failure caught is thrown
// again on the calling thread. consume runs on the calling thread only.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace valdmoor::publish {

void ParallelFor(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t index)>& body);

template <typename Result>
void InOrder(std::size_t count, unsigned threads, std::size_t ahead,
             const std::function<Result(std::size_t index)>& produce,
             const std::function<void(std::size_t index, Result& result)>& consume) {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, std::optional<Result>> ready;  // empty optional: the producer threw
    std::exception_ptr failure;
    std::size_t next = 0, consumed = 0;
    bool stop = false;
    auto work = [&] {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return stop || next >= count || next < consumed + ahead; });
            if (stop || next >= count) return;
            const std::size_t index = next++;
            lock.unlock();
            std::optional<Result> result;
            std::exception_ptr thrown;
            try {
                result.emplace(produce(index));
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            if (thrown && !failure) failure = thrown;
            if (thrown) stop = true;
            ready.emplace(index, std::move(result));
            changed.notify_all();
        }
    };
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < std::max(1u, threads); ++t) workers.emplace_back(work);
    std::exception_ptr consumeFailure;
    {
        std::unique_lock lock(mutex);
        while (consumed < count && !stop) {
            changed.wait(lock, [&] { return stop || ready.contains(consumed); });
            if (stop) break;
            auto node = ready.extract(consumed);
            lock.unlock();
            try {
                consume(consumed, *node.mapped());
            } catch (...) {
                consumeFailure = std::current_exception();
            }
            lock.lock();
            ++consumed;
            if (consumeFailure) stop = true;
            changed.notify_all();
        }
    }
    workers.clear();
    if (consumeFailure) std::rethrow_exception(consumeFailure);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace valdmoor::publish
