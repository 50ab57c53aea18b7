#pragma once
// A stable sort of indices on a pool's threads: the indices are cut into one run per thread,
// each run is sorted on its own thread, and neighbouring runs are merged, pairs side by side,
// until one run is left. Equal elements keep their order, as with std::stable_sort. less must be
// safe to call from several threads at once and must not throw.

#include <cstdint>
#include <functional>
#include <vector>

namespace valdmoor {

class WorkerPool;

void ParallelStableSort(std::vector<std::uint32_t>& indices,
                        const std::function<bool(std::uint32_t, std::uint32_t)>& less,
                        WorkerPool& pool);

}  // namespace valdmoor
