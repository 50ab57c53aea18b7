#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>

#include "core/WorkerPool.h"
#include "engine/manifest/ParallelSort.h"

namespace valdmoor {
namespace {

// Loops one after another on one pool, of every length: each index is called exactly once per
// loop, and a loop has ended (every call returned) when ForEach returns.
TEST(WorkerPool, EachLoopCallsEveryIndexOnceAndEndsWithIt) {
    for (const unsigned helpers : {0u, 1u, 7u}) {
        WorkerPool pool(helpers);
        for (const std::size_t count : {0u, 1u, 2u, 5u, 1000u, 3u}) {
            std::vector<std::atomic<int>> calls(count);
            pool.ForEach(count, [&](std::size_t i) { calls[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(calls[i].load(), 1) << helpers << " helpers, " << count << " calls";
        }
    }
}

// Keys with many repeats, so that stability shows: equal keys must keep their index order.
TEST(ParallelStableSort, GivesWhatStdStableSortGivesForEverySize) {
    for (const unsigned helpers : {0u, 3u, WorkerPool::DefaultHelpers()}) {
        WorkerPool pool(helpers);
        for (const std::size_t n : {0u, 1u, 2u, 4095u, 4096u, 8193u, 61447u, 200000u}) {
            std::mt19937 random{unsigned(n)};
            std::vector<int> keys(n);
            for (int& k : keys) k = int(random() % 97);
            std::vector<std::uint32_t> expected(n);
            std::iota(expected.begin(), expected.end(), 0u);
            const auto less = [&keys](std::uint32_t a, std::uint32_t b) {
                return keys[a] < keys[b];
            };
            std::vector<std::uint32_t> got = expected;
            std::stable_sort(expected.begin(), expected.end(), less);
            ParallelStableSort(got, less, pool);
            EXPECT_EQ(got, expected) << n << " indices, " << helpers << " helpers";
        }
    }
}

}  // namespace
}  // namespace valdmoor
