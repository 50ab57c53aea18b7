// The console's progress line: it must fit the terminal (a wrapped line cannot be redrawn in
// place) and show only the texts whose labels are visible.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/update/ProgressLine.h"

namespace valdmoor {
namespace {

TEST(ProgressLine, NeverReachesTheLastColumn) {
    ProgressState state;
    state.filePosition = 5;
    state.fileMax = 10;
    state.totalPosition = 1;
    state.totalMax = 3;
    state.downloadText = QStringLiteral("1234 MB of 5678 MB (21%)");
    state.speedText = QStringLiteral("123.4 MB/s");
    state.downloadVisible = state.speedVisible = true;
    for (int columns : {1, 2, 20, 40, 60, 79, 80, 120, 300}) {
        SCOPED_TRACE(columns);
        EXPECT_LE(ProgressLine(state, columns).size(), std::max(columns - 1, 0));
    }
}

// The bars share what the texts leave of an 80-column line.
TEST(ProgressLine, ShowsBarsAndOnlyTheVisibleTexts) {
    const auto bars = [](int filled, int empty, const char* percent) {
        const std::string bar = "[" + std::string(filled, '#') + std::string(empty, '.') + "] ";
        return "file " + bar + percent + "  total " + bar + percent;
    };
    struct Case {
        const char* name;
        std::int64_t position, max;
        bool downloadVisible, speedVisible;
        std::string expected;
    };
    const Case cases[] = {
        {"half, both texts", 5, 10, true, true,
         bars(6, 6, " 50%") + "  3 MB of 6 MB (50%)  2 KB/s"},
        {"no maximum yet, texts hidden", 7, 0, false, false, bars(0, 26, "  0%")},
        {"past the maximum, speed only", 12, 10, false, true, bars(22, 0, "100%") + "  2 KB/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressState state;
        state.filePosition = state.totalPosition = c.position;
        state.fileMax = state.totalMax = c.max;
        state.downloadText = QStringLiteral("3 MB of 6 MB (50%)");
        state.speedText = QStringLiteral("2 KB/s");
        state.downloadVisible = c.downloadVisible;
        state.speedVisible = c.speedVisible;
        EXPECT_EQ(ProgressLine(state, 80).toStdString(), c.expected);
    }
}

}  // namespace
}  // namespace valdmoor
