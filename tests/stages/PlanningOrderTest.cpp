// The orders planning gives the download list, and the newest timestamp it reports.
#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <limits>

#include "engine/check/Planning.h"

namespace valdmoor {
namespace {

// Builds small download lists in memory and checks the order or value that the planning functions
// return for them, with no server or disk involved. Two helpers make the entries and a third
// reduces a list to its paths, so an expected order reads as a row of names. HandOutOrder is
// checked by the indices it returns, while CriticalFirst and OrderForFetch rearrange the list they
// are given.
constexpr std::int64_t MiB = 1024 * 1024;

File Entry(const char* path, std::int64_t size = 1, bool critical = false, double stamp = 0.0) {
    File f;
    f.path = QString::fromUtf8(path);
    f.size = size;
    f.critical = critical;
    // The timestamp field holds the double's bit pattern, so a NaN or the sign of a zero given
    // here reaches the planning code.
    f.timestamp = DoubleToBits(stamp);
    return f;
}

// Takes the entry by value and returns it, so it can wrap Entry() inside a case table.
File InstalledSize(File f, std::int64_t installed) {
    f.installedSize = installed;
    return f;
}

QStringList Paths(const std::vector<File>& list) {
    QStringList paths;
    // An entry with an empty path is the list's end marker; naming it lets a comparison show that
    // it stayed last.
    for (const File& f : list) paths << (f.path.isEmpty() ? QStringLiteral("<end>") : f.path);
    return paths;
}

TEST(HandOutOrder, AFullCheckTakesCriticalEntriesThenTheLargestFirst) {
    struct Case {
        const char* what;
        std::vector<File> list;
        bool quick;
        // Indices into list in the order to hand them out; empty for a quick check, which means
        // the list's own order. Sizes 1, 9 MiB and 5 give {1, 2, 0}.
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"quick: the list's order", {Entry("a", 1), Entry("b", 9 * MiB)}, true, {}},
        {"full: largest first",
         {Entry("a", 1), Entry("b", 9 * MiB), Entry("c", 5)},
         false,
         {1, 2, 0}},
        {"full: equal sizes keep their order",
         {Entry("a", 3), Entry("b", 3), Entry("c", 3)},
         false,
         {0, 1, 2}},
        {"full: critical entries lead, each part by size",
         {Entry("C1", 1, true), Entry("C2", 7, true), Entry("N1", 100), Entry("N2", 2)},
         false,
         {1, 0, 2, 3}},
        {"full: the installed size where there is one",
         {Entry("a", 50), InstalledSize(Entry("b", 10), 900), Entry("c", 60)},
         false,
         {1, 2, 0}},
        {"full: empty list", {}, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(HandOutOrder(c.list, c.quick), c.expected) << c.what;
}

// The swaps do not preserve the ordinary entries' order: in N1 C1 N2 C2, C1 trades with N1, then
// C2 trades with N1 again, giving C1 C2 N2 N1.
TEST(CriticalFirst, SwapsEachCriticalEntryWithTheFirstOrdinaryOne) {
    struct Case {
        std::vector<File> list;
        QStringList expected;
    };
    const Case cases[] = {
        {{Entry("N1"), Entry("C1", 1, true), Entry("N2"), Entry("C2", 1, true)},
         {"C1", "C2", "N2", "N1"}},
        {{Entry("C1", 1, true), Entry("C2", 1, true)}, {"C1", "C2"}},  // nothing moves
        {{Entry("N1"), Entry("N2")}, {"N1", "N2"}},
        {{Entry("N1"), Entry("N2"), Entry("N3"), Entry("C1", 1, true)}, {"C1", "N2", "N3", "N1"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The cases are const and CriticalFirst reorders in place, so it works on a copy.
        std::vector<File> list = c.list;
        CriticalFirst(list);
        EXPECT_EQ(Paths(list), c.expected);
    }
}

TEST(OrderForFetch, PutsLargeFilesFirstWithTheExampleSwaps) {
    std::vector<File> list{Entry("1M", 1 * MiB), Entry("10M", 10 * MiB), Entry("2M", 2 * MiB),
                           Entry("12M", 12 * MiB), File()};
    // 10M trades with 1M at the front, then 12M trades with 1M in second place; 2M never moves.
    OrderForFetch(list);
    EXPECT_EQ(Paths(list), (QStringList{"10M", "12M", "2M", "1M", "<end>"}));
}

TEST(OrderForFetch, NineMebibytesIsSmallAndOneByteMoreIsLarge) {
    // 9437185 is 9 * 1024 * 1024 + 1, so the threshold itself still counts as small.
    std::vector<File> list{Entry("small", LargeFileThreshold), Entry("large", 9437185), File()};
    OrderForFetch(list);
    EXPECT_EQ(Paths(list), (QStringList{"large", "small", "<end>"}));

    // Here even the end marker is absent.
    std::vector<File> empty;
    OrderForFetch(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(NewestTimestamp, KeepsTheFirstOfEqualMaximaAndNeverTradesANaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> stamps;  // the list's entries; an end marker (0.0) follows
        double expected;
    };
    const Case cases[] = {
        {{5.0, 7.0}, 7.0}, {{7.0, 5.0}, 7.0}, {{-3.0}, 0.0},  // the end marker counts, with its 0.0
        {{1.0, nan}, 1.0},                                    // a NaN is never greater
        {{nan, 9.0}, nan},                                    // a NaN kept first is never replaced
    };
    for (const Case& c : cases) {
        std::vector<File> list;
        for (double s : c.stamps) list.push_back(Entry("f", 1, false, s));
        list.emplace_back();
        const std::optional<double> newest = NewestTimestamp(list);
        ASSERT_TRUE(newest.has_value());
        // NaN compares unequal to itself, so EXPECT_EQ would fail on the right answer.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(*newest));
        } else {
            EXPECT_EQ(*newest, c.expected);
        }
    }
    EXPECT_FALSE(NewestTimestamp({}).has_value());
}

TEST(NewestTimestamp, AmongEqualMaximaTheFirstEntryIsTheOneKept) {
    // Two patterns of the same value (+0.0 and -0.0): the first one's bits come back.
    std::vector<File> list{Entry("a", 1, false, -0.0), Entry("b", 1, false, 0.0)};
    // The two zeros compare equal, so only the sign bit tells which entry was kept.
    EXPECT_TRUE(std::signbit(*NewestTimestamp(list)));
}

}  // namespace
}  // namespace valdmoor
