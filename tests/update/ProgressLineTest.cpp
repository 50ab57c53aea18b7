// The console's progress line: exactly one width on a terminal (a line that reaches the last
// column wraps and can no longer be redrawn in place), figures that keep their places while
// they change, and the least useful figures left out where the terminal is narrow.

#include <gtest/gtest.h>

#include <string>

#include "tools/update/ProgressLine.h"

namespace valdmoor {
namespace {

ProgressState Fetching(std::int64_t position, std::int64_t filesDone) {
    ProgressState state;
    state.phase = ProgressPhase::Fetch;
    state.position = position;
    state.max = 120'000'000;
    state.filesDone = filesDone;
    state.filesTotal = 3103;
    state.outputBytes = position * 3;
    state.bytesPerSecond = 5'100'000;
    state.secondsLeft = 16;
    return state;
}

TEST(ProgressLine, IsExactlyOneColumnShortOfTheTerminalInEveryPhase) {
    ProgressState list;
    list.position = 88'000;
    list.max = 400'000;
    ProgressState unknownLength;  // a compressed manifest comes without its length
    unknownLength.position = 5;
    ProgressState check;
    check.phase = ProgressPhase::Check;
    check.position = 17;
    check.max = 3103;
    const ProgressState states[] = {
        list, unknownLength, check, Fetching(0, 0), Fetching(130'000'000, 3103), ProgressState{}};
    for (int columns : {1, 2, 12, 20, 40, 60, 79, 80, 120, 300}) {
        for (const ProgressState& state : states) {
            SCOPED_TRACE(testing::Message()
                         << columns << " columns, phase " << static_cast<int>(state.phase));
            EXPECT_EQ(ProgressLine(state, columns).size(), std::max(columns - 1, 0));
        }
    }
}

// From the first file to the last, with speed and time left appearing on the way, no figure
// moves: the bar starts in the same column and only the digits change.
TEST(ProgressLine, FiguresKeepTheirPlacesAsTheyChange) {
    ProgressState unmeasured = Fetching(1, 1);
    unmeasured.bytesPerSecond.reset();
    unmeasured.secondsLeft.reset();
    ProgressState slow = Fetching(119'999'999, 3102);
    slow.bytesPerSecond = 12;
    slow.secondsLeft = 99 * 3600 + 59 * 60;
    const QString first = ProgressLine(unmeasured, 100);
    for (const ProgressState& state : {Fetching(60'000'000, 999), slow}) {
        const QString line = ProgressLine(state, 100);
        EXPECT_EQ(line.indexOf(u'['), first.indexOf(u'[')) << line.toStdString();
        EXPECT_EQ(line.indexOf(u'/'), first.indexOf(u'/')) << line.toStdString();
        EXPECT_EQ(line.indexOf(QStringLiteral("/s")), first.indexOf(QStringLiteral("/s")));
    }
}

TEST(ProgressLine, ShowsFilesBytesOutputSpeedAndTimeLeft) {
    const std::string line = ProgressLine(Fetching(40'200'000, 12), 120).toStdString();
    for (const char* figure : {"  12/3103 files", "40.2/120.0 MB", "out 120.6 MB", "5.1 MB/s",
                               "00:16 left", "[", "]  33%"}) {
        EXPECT_NE(line.find(figure), std::string::npos) << figure << " in " << line;
    }
}

// Narrower terminals keep the figures that matter most: files, then bytes, then speed.
TEST(ProgressLine, NarrowTerminalLeavesOutTheLeastUsefulFiguresFirst) {
    struct Case {
        int columns;
        std::vector<const char*> shown;
        std::vector<const char*> left;
    };
    const Case cases[] = {
        {120, {"files", "MB/s", "left", "out ", "["}, {}},
        {80, {"files", "120.0 MB", "MB/s", "left", "["}, {"out "}},
        {60, {"files", "120.0 MB", "["}, {"out ", "left", "MB/s"}},
        {36, {"files", "["}, {"120.0 MB", "MB/s"}},
        {14, {"  12/3103 fil"}, {"["}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string line = ProgressLine(Fetching(40'200'000, 12), c.columns).toStdString();
        for (const char* figure : c.shown) EXPECT_NE(line.find(figure), std::string::npos) << line;
        for (const char* figure : c.left) EXPECT_EQ(line.find(figure), std::string::npos) << line;
    }
}

TEST(ProgressLine, FiguresReadInDecimalUnits) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    for (const Case& c : {Case{0, "0 B"}, Case{999, "999 B"}, Case{1000, "1.0 KB"},
                          Case{88'123, "88.1 KB"}, Case{1'260'000'000, "1.3 GB"}}) {
        EXPECT_EQ(ByteFigure(c.bytes).toStdString(), c.text);
    }
    struct Duration {
        std::optional<double> seconds;
        const char* text;
    };
    for (const Duration& d :
         {Duration{std::nullopt, "--:--"}, Duration{-1, "--:--"}, Duration{0, "00:00"},
          Duration{65.4, "01:05"}, Duration{3 * 3600 + 5 * 60 + 9, "3:05:09"},
          Duration{1e12, "99:59:59"}}) {
        EXPECT_EQ(DurationFigure(d.seconds).toStdString(), d.text);
    }
}

}  // namespace
}  // namespace valdmoor
