// What the window makes of a run's messages and figures: boxes that fit a small screen and show
// no control characters, figures in the window's language, busy bars for a length that is not
// known, and a failed run that offers only the full check.

#include <gtest/gtest.h>

#include <QImage>

#include "controls/TALProgressBar.h"
#include "controls/TImgBtn.h"
#include "controls/TLabel.h"
#include "engine/display/StringTable.h"
#include "launcher/StatusFigures.h"
#include "launcher/WindowSink.h"

namespace valdmoor {
namespace {

TEST(BoxText, HoldsNoControlCharactersAndFewLinesOfBoundedLength) {
    QString received;  // what a damaged reply would have put there: bytes of every value
    for (int i = 0; i < 32768; ++i) received += QChar(char16_t((i * 7919) % 0x2ff));
    const QString text = BoxText(QStringLiteral("data/a.pak: damaged\n") + received);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        EXPECT_FALSE((u < 0x20 && u != u'\n') || u == 0x7f || (u >= 0x80 && u < 0xa0)) << int(u);
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_LE(lines.size(), 16);
    for (const QString& line : lines) EXPECT_LE(line.size(), 240);
    EXPECT_TRUE(text.startsWith(QStringLiteral("data/a.pak: damaged\n")));
    // A message of a few lines comes through as it is.
    EXPECT_EQ(BoxText(QStringLiteral("a\nb\tc")), QStringLiteral("a\nb c"));
    EXPECT_EQ(BoxCaption(QStringLiteral("No space\nleft (28)")),
              QStringLiteral("No space left (28)"));
}

TEST(StatusFigures, ArabicHasItsDigitsSeparatorPercentAndUnits) {
    struct Case {
        const char* english;
        const char* arabic;
    };
    const Case cases[] = {
        {"42 MB of 70 MB (60%)", "٤٢ ميغابايت من ٧٠ ميغابايت (٦٠٪)"},
        {"1.5 GB of 2.0 GB (75%)", "١٫٥ غيغابايت من ٢٫٠ غيغابايت (٧٥٪)"},
        {"12.3 MB/s, 2 min left", "١٢٫٣ ميغابايت/ث، ٢ دقيقة متبقية"},
        {"999 B/s, 9 s left", "٩٩٩ بايت/ث، ٩ ثانية متبقية"},
        {"120 KB/s, 1 h 5 min left", "١٢٠ كيلوبايت/ث، ١ ساعة ٥ دقيقة متبقية"},
        {"0.4 MB", "٠٫٤ ميغابايت"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FiguresIn(kArabicTexts, QString::fromUtf8(c.english)),
                  QString::fromUtf8(c.arabic))
            << c.english;
        EXPECT_EQ(FiguresIn(kEnglishTexts, QString::fromUtf8(c.english)),
                  QString::fromUtf8(c.english));
    }
}

class Sink : public ::testing::Test {
  protected:
    TLabel status, download, speed;
    TALProgressBar file, total;
    TImgBtn start, start2, fullCheck;
    int language = kEnglishTexts;
    WindowSink sink{[this] {
        SinkControls c;
        c.lblStatus = &status;
        c.downloadStatus = &download;
        c.speedStatus = &speed;
        c.file_progress = &file;
        c.total_progress = &total;
        c.StartBtn = &start;
        c.StartBtn2 = &start2;
        c.FullCheckBtn = &fullCheck;
        c.figures = [this](const QString& text) { return FiguresIn(language, text); };
        return c;
    }()};
};

TEST_F(Sink, AFailedRunOffersOnlyTheFullCheck) {
    sink.ApplyButtons(false);
    sink.ApplyButtons(true);
    sink.DisablePlay();
    EXPECT_FALSE(start.Enabled());
    EXPECT_FALSE(start2.Enabled());
    EXPECT_TRUE(fullCheck.Enabled());
    sink.ApplyButtons(true);  // a later run that left the client current
    EXPECT_TRUE(start.Enabled());
}

TEST_F(Sink, FiguresFollowTheLanguageAndAnUnknownLengthMakesBusyBars) {
    Fields fields;
    language = kArabicTexts;
    fields.downloadText = QStringLiteral("2.5 MB");
    fields.speedText = QStringLiteral("1.0 MB/s");
    fields.totalMax = kUnknownMax;
    fields.fileMax = kUnknownMax;
    sink.ApplyFields(fields);
    EXPECT_EQ(download.Caption(), QString::fromUtf8("٢٫٥ ميغابايت"));
    EXPECT_EQ(speed.Caption(), QString::fromUtf8("١٫٠ ميغابايت/ث"));
    EXPECT_TRUE(total.Busy());
    EXPECT_TRUE(file.Busy());
    fields.totalMax = 100;
    sink.ApplyFields(fields);
    EXPECT_FALSE(total.Busy());
    EXPECT_EQ(total.Max(), 100);
}

}  // namespace
}  // namespace valdmoor
