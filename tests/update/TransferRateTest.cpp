// Speed and time left from timed positions: the last few seconds count, a new transfer starts
// afresh, and there is no figure before there is something to measure.

#include <gtest/gtest.h>

#include "tools/update/TransferRate.h"

namespace valdmoor {
namespace {

using std::chrono::milliseconds;

TEST(TransferRate, MeasuresTheLastSecondsOfTheTransfer) {
    struct Sample {
        int atMs;
        std::int64_t position;
    };
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        std::optional<double> speed;
        std::optional<double> left;  // of 10,000 bytes
    };
    const Case cases[] = {
        {"no sample", {}, std::nullopt, std::nullopt},
        {"one sample", {{0, 100}}, std::nullopt, std::nullopt},
        {"less than half a second", {{0, 0}, {400, 4000}}, std::nullopt, std::nullopt},
        {"steady", {{0, 0}, {1000, 1000}, {2000, 2000}}, 1000.0, 8.0},
        {"standing still", {{0, 500}, {1000, 500}}, 0.0, std::nullopt},
        // After 10 s at 100 B/s the last 5 s run at 1000 B/s: the old pace is forgotten.
        {"the window moves on",
         {{0, 0}, {5000, 500}, {10000, 1000}, {12500, 3500}, {15000, 6000}},
         1000.0,
         4.0},
        {"a new transfer starts below the last position",
         {{0, 0}, {1000, 9000}, {2000, 100}, {3000, 600}},
         500.0,
         18.8},
        {"past the end", {{0, 0}, {1000, 12000}}, 12000.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRate rate;
        const TransferRate::Clock::time_point start{};
        for (const Sample& s : c.samples) rate.Add(start + milliseconds(s.atMs), s.position);
        EXPECT_EQ(rate.BytesPerSecond().has_value(), c.speed.has_value());
        if (c.speed && rate.BytesPerSecond()) {
            EXPECT_DOUBLE_EQ(*rate.BytesPerSecond(), *c.speed);
        }
        EXPECT_EQ(rate.SecondsLeft(10000).has_value(), c.left.has_value());
        if (c.left && rate.SecondsLeft(10000)) {
            EXPECT_NEAR(*rate.SecondsLeft(10000), *c.left, 0.01);
        }
    }
}

TEST(TransferRate, NoTimeLeftWithoutAnExpectedSize) {
    TransferRate rate;
    rate.Add(TransferRate::Clock::time_point{}, 0);
    rate.Add(TransferRate::Clock::time_point{} + milliseconds(1000), 1000);
    EXPECT_EQ(rate.SecondsLeft(0), std::nullopt);
}

}  // namespace
}  // namespace valdmoor
