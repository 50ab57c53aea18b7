#include <gtest/gtest.h>

#include "StringTable.h"

namespace valdmoor {
namespace {

TEST(StringTable, EachLanguageReadsEighteenTextsUpToTheFirstGap) {
    EXPECT_EQ(LanguageTexts(0).size(), 18);
    EXPECT_EQ(LanguageTexts(100).size(), 18);
    EXPECT_TRUE(LanguageTexts(200).isEmpty());
    EXPECT_TRUE(LoadStr(18).isEmpty());
    EXPECT_TRUE(LoadStr(118).isEmpty());
}

TEST(StringTable, TextsAreTheLaunchersOwn) {
    const QStringList en = LanguageTexts(0);
    EXPECT_EQ(en[0], QStringLiteral("Inter|Inter Medium"));
    EXPECT_EQ(en[4], QStringLiteral("Downloading "));
    EXPECT_EQ(en[16],
              QStringLiteral("FILE IN USE!\n\nYour game is running or file is being used by a "
                             "different application. Please close the game first and try again!"));
    const QStringList ar = LanguageTexts(100);
    EXPECT_EQ(ar[0], en[0]);
    EXPECT_EQ(ar[4],
              QString::fromUtf8("\xD8\xAA\xD8\xAD\xD9\x85\xD9\x8A\xD9\x84 %s"));  // "tahmil %s"
    EXPECT_EQ(ar[16], en[16]);
    EXPECT_EQ(ar[17], en[17]);
}

}  // namespace
}  // namespace valdmoor
