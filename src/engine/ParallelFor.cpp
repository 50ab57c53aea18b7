/*
 * Threads draw indices from one shared atomic counter, so a slow call delays only its own thread.
 */
#include "engine/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace valdmoor {

void ParallelFor(std::size_t count, const std::function<void(std::size_t index)>& body) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) body(i);
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    // Starts at 1 because the caller works too: 8 cores and 3 items give 2 helpers.
    for (std::size_t n = 1; n < std::min(cores, count); ++n) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace valdmoor
