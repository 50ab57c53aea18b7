// The run's display on its own: the status line's Tag and caption, and texts that follow the
// window's language while the run goes on.
#include <gtest/gtest.h>

#include "RecordingSink.h"
#include "engine/display/RunDisplay.h"
#include "engine/display/StringTable.h"

namespace valdmoor::test {
namespace {

TEST(RunDisplay, StatusSetsTheTagOnceAndTheCaptionFromTheCurrentTexts) {
    RecordingSink sink;
    QStringList strings = LanguageTexts(kEnglishTexts);
    RunDisplay display(sink, strings);

    display.ShowStatus(kTextDownloading, QStringLiteral("a.txt"));
    display.ShowStatus(kTextDownloading, QStringLiteral("b.txt"));  // the same Tag
    strings = LanguageTexts(kArabicTexts);  // the window switched its language meanwhile
    display.ShowStatus(kTextDownloading, QStringLiteral("c.txt"));
    display.ShowStatus(kTextCouldNotUpdate);

    EXPECT_EQ(sink.Log().filter(QStringLiteral("StatusId")),
              (QStringList{QStringLiteral("StatusId -4"), QStringLiteral("StatusId 3")}));
    EXPECT_EQ(sink.StatusTexts(),
              (QStringList{QStringLiteral("Downloading a.txt"), QStringLiteral("Downloading b.txt"),
                           WithValue(strings[kTextDownloading], QStringLiteral("c.txt")),
                           strings[kTextCouldNotUpdate]}));
    EXPECT_EQ(sink.State().statusId, kTextCouldNotUpdate);
}

TEST(RunDisplay, ATextTheListDoesNotHoldIsEmpty) {
    RecordingSink sink;
    const QStringList strings{QStringLiteral("only one")};
    RunDisplay display(sink, strings);
    EXPECT_EQ(display.Text(kTextFontPair), QStringLiteral("only one"));
    EXPECT_EQ(display.Text(kTextPathIsCaseSensitive), QString());
    display.ShowStatus(kTextUpToDate);
    EXPECT_EQ(sink.State().statusText, QString());
    EXPECT_EQ(sink.State().statusId, kTextUpToDate);
}

}  // namespace
}  // namespace valdmoor::test
