/*
 * Checks the launcher's text lists and the two functions that put a value into a text and take it
 * out again. A text is found by its list's base plus its id: 0 and 100 are the bases of the two
 * lists, so text 4 of the second list is number 104. Both lists must keep the same order and
 * length, because an id serves as the index into either of them. WithValue and ValueOf must undo
 * each other for the same template.
 */
#include <gtest/gtest.h>

#include "engine/display/StringTable.h"

namespace valdmoor {
namespace {

TEST(StringTable, EachLanguageReadsItsTextsUpToTheFirstGap) {
    EXPECT_EQ(LanguageTexts(0).size(), kTextCount);
    EXPECT_EQ(LanguageTexts(100).size(), kTextCount);
    EXPECT_TRUE(LanguageTexts(200).isEmpty());
    // The number after each list's last text reads as empty, so the list ends there.
    EXPECT_TRUE(LoadStr(kTextCount).isEmpty());
    EXPECT_TRUE(LoadStr(100 + kTextCount).isEmpty());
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
    // The second list marks the value's place with %s, where the first has no marker and takes the
    // value at its end.
    EXPECT_EQ(ar[4],
              QString::fromUtf8("\xD8\xAA\xD8\xAD\xD9\x85\xD9\x8A\xD9\x84 %s"));  // "tahmil %s"
    EXPECT_EQ(ar[16], en[16]);
    EXPECT_EQ(ar[17], en[17]);
}

// The names the engine shows its statuses and messages by read the texts they are named for.
TEST(StringTable, EachNamedIdReadsItsText) {
    struct Case {
        StringId id;
        const char* english;
    };
    // A text inserted in the middle of the list would shift the ids after it; this table shows
    // which name then reads the wrong text.
    const Case cases[] = {
        {kTextFontPair, "Inter|Inter Medium"},
        {kTextCheckingFiles, "Checking files, please wait..."},
        {kTextCouldNotUpdate, "Could not update files"},
        {kTextDownloading, "Downloading "},
        {kTextDownloadComplete, "Download complete, You may start the game"},
        {kTextUpToDate, "All files are up to date, You may start the game"},
        {kTextDownloadingList, "Downloading updates list"},
        {kTextFileProgress, "File Progress"},
        {kTextTotalProgress, "Total Progress"},
        {kTextPathIsCaseSensitive, "Path is case-sensitive - try to correct it."},
        {kTextWaitingForFolder, "Waiting for another update of \"%s\" to end..."},
    };
    const QStringList en = LanguageTexts(kEnglishTexts);
    for (const Case& c : cases) EXPECT_EQ(en[c.id], QString::fromUtf8(c.english)) << c.id;
    EXPECT_TRUE(en[kTextFileInUse].startsWith(QStringLiteral("FILE IN USE!")));
    EXPECT_EQ(LoadStr(kArabicTexts + kTextDownloading),
              LanguageTexts(kArabicTexts)[kTextDownloading]);
    EXPECT_EQ(en.size(), kTextCount);
}

// A status that carries a path, and the language switch that cuts the path out again and puts it
// into the other language's template: back and forth, the path must come through intact.
TEST(StringTable, ValueTemplatesCarryThePathThroughLanguageSwitches) {
    const QString en = LanguageTexts(0)[4];
    const QString ar = LanguageTexts(100)[4];
    // The path holds a %s of its own, which must stay as it is: only the template's marker is
    // replaced.
    const QString path = QStringLiteral("data/maps/a %s.map");
    EXPECT_EQ(WithValue(en, path), QStringLiteral("Downloading data/maps/a %s.map"));
    EXPECT_EQ(WithValue(ar, path), QString(ar).replace(QStringLiteral("%s"), path));
    EXPECT_FALSE(WithValue(ar, path).contains(QStringLiteral("%sdata")));

    QString caption = WithValue(en, path);
    for (int round = 0; round < 3; ++round) {
        // ValueOf needs the template that made the caption, so each step cuts with the old
        // language's text and fills the other's.
        caption = WithValue(ar, ValueOf(en, caption));
        caption = WithValue(en, ValueOf(ar, caption));
    }
    EXPECT_EQ(caption, WithValue(en, path));

    struct Case {
        const char* entry;
        const char* caption;
        const char* value;
    };
    const Case cases[] = {
        {"pre %s post", "pre x post", "x"},
        {"pre %s", "pre ", ""},
        {"%s", "x", "x"},
        {"Checking ", "Checking a/b", "a/b"},
        // A caption the entry did not make is kept whole rather than cut at a guess.
        {"Checking ", "Other text", "Other text"},
        {"pre %s post", "pre x", "pre x"},
    };
    // For "pre %s post" the texts around the marker, "pre " and " post", must both match: "pre x
    // post" gives x, while "pre x" lacks the ending and comes back whole.
    for (const Case& c : cases)
        EXPECT_EQ(ValueOf(QString::fromUtf8(c.entry), QString::fromUtf8(c.caption)),
                  QString::fromUtf8(c.value))
            << c.entry << " / " << c.caption;
}

}  // namespace
}  // namespace valdmoor
