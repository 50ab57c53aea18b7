#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "engine/ParallelSort.h"

namespace valdmoor {
namespace {

// Keys with many repeats, so that stability shows: equal keys must keep their index order.
TEST(ParallelStableSort, GivesWhatStdStableSortGivesForEverySize) {
    for (const std::size_t n : {0u, 1u, 2u, 4095u, 4096u, 8193u, 61447u, 200000u}) {
        std::mt19937 random{unsigned(n)};
        std::vector<int> keys(n);
        for (int& k : keys) k = int(random() % 97);
        std::vector<std::uint32_t> expected(n);
        std::iota(expected.begin(), expected.end(), 0u);
        const auto less = [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; };
        std::vector<std::uint32_t> got = expected;
        std::stable_sort(expected.begin(), expected.end(), less);
        ParallelStableSort(got, less);
        EXPECT_EQ(got, expected) << n;
    }
}

}  // namespace
}  // namespace valdmoor
