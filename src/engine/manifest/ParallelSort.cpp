/*
 * Sorts a list of indices stably by cutting it into runs, sorting each run separately and merging
 * neighbours round by round. Each round reads indices, writes merged and swaps the two, so the
 * latest result is in indices when the loop ends. Short lists are sorted in one piece.
 */
#include "engine/manifest/ParallelSort.h"

#include <algorithm>

#include "core/WorkerPool.h"

namespace valdmoor {

namespace {

// Below this, threads cost more than they save.
constexpr std::size_t kSmallest = 4096;

}  // namespace

void ParallelStableSort(std::vector<std::uint32_t>& indices,
                        const std::function<bool(std::uint32_t, std::uint32_t)>& less,
                        WorkerPool& pool) {
    const std::size_t n = indices.size();
    const std::size_t runs = std::min(pool.Width(), std::max<std::size_t>(1, n / kSmallest));
    if (runs <= 1) {
        std::stable_sort(indices.begin(), indices.end(), less);
        return;
    }
    // Run k is [bounds[k], bounds[k + 1]).
    std::vector<std::size_t> bounds(runs + 1);
    // With 20480 indices and a pool at least 5 wide there are 5 runs, with bounds 0, 4096, 8192,
    // 12288, 16384 and 20480.
    for (std::size_t k = 0; k <= runs; ++k) bounds[k] = n * k / runs;
    pool.ForEach(runs, [&](std::size_t k) {
        std::stable_sort(indices.begin() + std::ptrdiff_t(bounds[k]),
                         indices.begin() + std::ptrdiff_t(bounds[k + 1]), less);
    });
    std::vector<std::uint32_t> merged(n);
    while (bounds.size() > 2) {
        const std::size_t pairs = (bounds.size() - 1) / 2;
        pool.ForEach(pairs, [&](std::size_t p) {
            const auto at = [&](std::size_t k) { return std::ptrdiff_t(bounds[k]); };
            // std::merge takes from the first run on ties: the earlier elements stay first.
            std::merge(indices.begin() + at(2 * p), indices.begin() + at(2 * p + 1),
                       indices.begin() + at(2 * p + 1), indices.begin() + at(2 * p + 2),
                       merged.begin() + at(2 * p), less);
        });
        const std::size_t odd = (bounds.size() - 1) % 2;
        // The run without a partner must be copied too, because after the swap the next round
        // reads only what was written to merged.
        if (odd)
            std::copy(indices.begin() + std::ptrdiff_t(bounds[bounds.size() - 2]), indices.end(),
                      merged.begin() + std::ptrdiff_t(bounds[bounds.size() - 2]));
        std::vector<std::size_t> next;
        for (std::size_t k = 0; k < bounds.size(); k += 2) next.push_back(bounds[k]);
        // With an odd number of runs the loop above skips the last bound, so it is added here: 5
        // runs become 3, then 2, then 1.
        if (next.back() != n) next.push_back(n);
        bounds = std::move(next);
        indices.swap(merged);
    }
}

}  // namespace valdmoor
