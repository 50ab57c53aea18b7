#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>

#include "core/Exception.h"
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

// A call that throws, on a helper or on the caller's thread, ends its loop: ForEach throws the
// failure as the one error value on the calling thread, once every call under way has returned,
// and the pool runs the next loop whole.
TEST(WorkerPool, AFailingCallEndsItsLoopOnTheCallersThread) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        ErrorKind kind;
        QString text;
    };
    const Case cases[] = {
        {"an exception of the library", [] { throw std::runtime_error("no more room"); },
         ErrorKind::Internal, QStringLiteral("Internal error on the worker thread: no more room")},
        {"the engine's error value",
         [] { throw Exception(Error(ErrorKind::Disk, QStringLiteral("cannot be read"), "a.dat")); },
         ErrorKind::Disk, QStringLiteral("a.dat: cannot be read")},
    };
    for (const Case& c : cases) {
        for (const unsigned helpers : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << helpers << " helpers");
            WorkerPool pool(helpers);
            std::atomic<int> running{0};
            std::atomic<bool> overlapped{false};
            try {
                pool.ForEach(64, [&](std::size_t i) {
                    running.fetch_add(1);
                    if (i == 5) c.fail();
                    running.fetch_sub(1);
                });
                ADD_FAILURE() << "ForEach returned";
            } catch (const Exception& error) {
                overlapped = running.load() != 1;  // only the failed call is left counted
                EXPECT_EQ(error.AsError().Kind(), c.kind);
                EXPECT_EQ(error.Message(), c.text);
            }
            EXPECT_FALSE(overlapped) << "a call still ran when ForEach threw";
            std::vector<std::atomic<int>> calls(100);
            pool.ForEach(calls.size(), [&](std::size_t i) { calls[i].fetch_add(1); });
            for (const std::atomic<int>& n : calls) ASSERT_EQ(n.load(), 1);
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
