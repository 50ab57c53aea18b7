/*
 * Checks how a "resource|face" entry is split and how such entries are collected from a string
 * table. Both splitters run on the same input, so each case fixes the two halves together.
 * LanguageFontPairs is called without arguments for the built-in table and with a lookup for small
 * made-up ones.
 */
#include <gtest/gtest.h>

#include <map>

#include "QStringPrinter.h"
#include "launcher/fonts/LanguageFonts.h"

namespace valdmoor {
namespace {

TEST(FontPair, SplitsAtTheFirstBar) {
    struct Case {
        const char* pair;
        const char* resource;
        const char* face;
    };
    const Case cases[] = {
        {"Inter|Inter Medium", "Inter", "Inter Medium"},
        {"Inter", "", "Inter"},  // no bar: no resource name, the face is the whole entry
        {"A|B|C", "A", "B|C"},
        {"|Face", "", "Face"},
        {"Name|", "Name", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        // QString's == treats null and empty as equal, so an expected "" accepts either.
        EXPECT_EQ(FontResourceName(QString::fromUtf8(c.pair)), QString::fromUtf8(c.resource));
        EXPECT_EQ(FontFace(QString::fromUtf8(c.pair)), QString::fromUtf8(c.face));
    }
}

TEST(LanguageFontPairs, ShippedTableNamesInterForBothLanguages) {
    // The repeated pair must stay: the list has one entry per language, not per distinct font.
    EXPECT_EQ(LanguageFontPairs(), QStringList({"Inter|Inter Medium", "Inter|Inter Medium"}));
}

// Ids go up from 0 in steps of 100; with entries at 0 and 200 only, the lookup of 100 ends the
// list and "C|c" is left out.
TEST(LanguageFontPairs, StopAtTheFirstMissingOrEmptyBlock) {
    struct Case {
        const char* name;
        std::map<int, QString> table;
        QStringList pairs;
    };
    const Case cases[] = {
        {"three blocks", {{0, "A|a"}, {100, "B|b"}, {200, "C|c"}}, {"A|a", "B|b", "C|c"}},
        {"gap at 100", {{0, "A|a"}, {200, "C|c"}}, {"A|a"}},
        {"empty at 100", {{0, "A|a"}, {100, ""}, {200, "C|c"}}, {"A|a"}},
        {"nothing at 0", {{100, "B|b"}}, {}},
        {"only other ids", {{1, "x"}, {101, "y"}}, {}},
        {"no bar", {{0, "Inter"}}, {"Inter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loadStr = [&](int id) {
            const auto found = c.table.find(id);
            return found == c.table.end() ? QString() : found->second;
        };
        EXPECT_EQ(LanguageFontPairs(loadStr), c.pairs);
    }
}

}  // namespace
}  // namespace valdmoor
