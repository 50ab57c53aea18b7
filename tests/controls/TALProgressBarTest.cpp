#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "controls/TALProgressBar.h"

namespace valdmoor {
namespace {

// Bar pixels always have blue 200, while these two have 30 and 250, so neither can be taken for a
// bar pixel.
constexpr QRgb kBackground = qRgb(10, 20, 30);
constexpr QRgb kPeak = qRgb(250, 0, 250);

// Every pixel of the bar picture tells its own coordinates, so a copy from the wrong place shows.
QRgb BarPixel(int x, int y) {
    // Red holds the low eight bits of x, and green holds the rest of x times 16 plus y. At (300,
    // 4) that gives red 44 and green 20.
    return qRgb(x & 255, (x >> 8) * 16 + y, 200);
}

QImage Filled(int w, int h, QRgb colour, int alpha = 255) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(qRed(colour), qGreen(colour), qBlue(colour), alpha));
    return image;
}

QImage BarPicture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    // The pixels carry alpha 0x40, which the bar has to drop. If it blended by that alpha, the
    // colours would shift and read as '?'.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, (BarPixel(x, y) & 0xffffff) | 0x40000000);
    return image;
}

// One character per pixel: B background, F the bar's own pixel, P peak, ? anything else.
char Classify(const QImage& buffer, int x, int y) {
    // Alpha is forced to opaque because the colours compared with are opaque; only red, green and
    // blue decide.
    const QRgb p = buffer.pixel(x, y) | 0xff000000;
    if (p == kBackground) return 'B';
    if (p == BarPixel(x, y)) return 'F';
    if (p == kPeak) return 'P';
    return '?';
}

std::string Row(const QImage& buffer, int y) {
    std::string row;
    for (int x = 0; x < buffer.width(); ++x) row += Classify(buffer, x, y);
    return row;
}

std::string Column(const QImage& buffer, int x) {
    std::string column;
    for (int y = 0; y < buffer.height(); ++y) column += Classify(buffer, x, y);
    return column;
}

// Runs of a class from the given start up to the next run's start (or the length).
std::string Runs(std::initializer_list<std::pair<int, char>> runs, int length) {
    // Runs must be given in ascending order. {0, 'F'}, {330, 'B'} with length 661 gives 330 times
    // F and then 331 times B; places before the first run stay '?'.
    std::string out(size_t(length), '?');
    for (auto it = runs.begin(); it != runs.end(); ++it) {
        const int end = std::next(it) == runs.end() ? length : std::next(it)->first;
        for (int i = it->first; i < end; ++i) out[size_t(i)] = it->second;
    }
    return out;
}

class FileProgressBar : public ::testing::Test {
  protected:
    TALProgressBar bar;
    FileProgressBar() {
        bar.SetBackground(Filled(661, 18, kBackground, 128));  // alpha dropped, colour kept
        bar.SetBar(BarPicture(661, 18));
    }
    void ExpectEveryRow(const std::string& expected, const char* what) {
        // ASSERT leaves only this helper, so one wrong row ends the check of a case without
        // flooding the log, and the next case still runs.
        for (int y = 0; y < 18; ++y)
            ASSERT_EQ(Row(bar.Buffer(), y), expected) << what << " row " << y;
    }
};

TEST_F(FileProgressBar, FillAndPeakAlongAHorizontalBar) {
    // From kMin64 to kMax64 the span is 2^64 - 1, too large for a signed 64-bit value. Position 0
    // lies at its middle, so the fill must still be 330.
    constexpr auto kMin64 = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        TProgressDirection direction;
        std::int64_t min, max, position;
        bool peak;
        std::string expected;
    } cases[] = {
        {"half, no peak", pdLeftToRight, 0, 100, 50, false, Runs({{0, 'F'}, {330, 'B'}}, 661)},
        {"half with the peak at (322, 0, 336, 18)", pdLeftToRight, 0, 100, 50, true,
         Runs({{0, 'F'}, {322, 'P'}, {336, 'B'}}, 661)},
        {"right to left, f = 100", pdRightToLeft, 0, 661, 100, false,
         Runs({{0, 'B'}, {561, 'F'}}, 661)},
        {"right to left, peak around x = 561", pdRightToLeft, 0, 661, 100, true,
         Runs({{0, 'B'}, {553, 'P'}, {567, 'F'}}, 661)},
        {"-10..10 at 0 fills E/2", pdLeftToRight, -10, 10, 0, false,
         Runs({{0, 'F'}, {330, 'B'}}, 661)},
        {"at Max: full, no peak", pdLeftToRight, 0, 100, 100, true, Runs({{0, 'F'}}, 661)},
        {"above Max: full, no peak", pdLeftToRight, 0, 100, 1000, true, Runs({{0, 'F'}}, 661)},
        {"at Min: background only", pdLeftToRight, 0, 100, 0, true, Runs({{0, 'B'}}, 661)},
        {"below Min", pdLeftToRight, 0, 100, -5, true, Runs({{0, 'B'}}, 661)},
        {"Max equal to Min", pdLeftToRight, 50, 50, 70, true, Runs({{0, 'B'}}, 661)},
        {"Max below Min", pdLeftToRight, 50, 10, 70, true, Runs({{0, 'B'}}, 661)},
        {"terabytes", pdLeftToRight, 0, 4'000'000'000'000, 2'000'000'000'000, false,
         Runs({{0, 'F'}, {330, 'B'}}, 661)},
        {"the whole 64-bit range", pdLeftToRight, kMin64, kMax64, 0, false,
         Runs({{0, 'F'}, {330, 'B'}}, 661)},
        {"top of the 64-bit range", pdLeftToRight, kMin64, 0, kMax64, true, Runs({{0, 'F'}}, 661)},
    };
    // The offset of -1 moves the peak left of the edge. With the edge at 330 and half of 15
    // rounded down to 7, it runs from 330 - 1 - 7 = 322 up to 336, so 14 pixels are drawn.
    bar.SetPeakX(-1);
    // One bar serves all the cases, so each case sets every property it depends on. A null image
    // takes the peak of the case before away.
    for (const Case& c : cases) {
        bar.SetPeak(c.peak ? Filled(15, 18, kPeak) : QImage());
        bar.SetProgressDirection(c.direction);
        bar.SetMin(c.min);
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
        ExpectEveryRow(c.expected, c.what);
    }
}

TEST_F(FileProgressBar, PropertiesStartAtTheirDefaultsAndKeepWhatWasSet) {
    TALProgressBar fresh;
    EXPECT_EQ(fresh.size(), QSize(200, 20));
    EXPECT_EQ(fresh.Min(), 0);
    EXPECT_EQ(fresh.Max(), 100);
    EXPECT_EQ(fresh.Position(), 0);
    EXPECT_EQ(fresh.Direction(), pdLeftToRight);
    EXPECT_EQ(fresh.PeakOffsetX(), 0);
    EXPECT_TRUE(fresh.Background().isNull());

    EXPECT_EQ(bar.size(), QSize(661, 18));
    EXPECT_FALSE(bar.Background().hasAlphaChannel());
    EXPECT_FALSE(bar.Bar().hasAlphaChannel());
    EXPECT_FALSE(bar.Buffer().hasAlphaChannel());
    EXPECT_EQ(bar.Buffer().size(), QSize(661, 18));
    // Unlike the background and the bar picture, the peak keeps its alpha, because it is blended
    // over them.
    bar.SetPeak(Filled(15, 18, kPeak, 100));
    EXPECT_TRUE(bar.Peak().hasAlphaChannel());
    bar.SetPeakY(3);
    bar.SetDecorX(-4);
    bar.SetDecorY(5);
    EXPECT_EQ(bar.PeakOffsetY(), 3);
    EXPECT_EQ(bar.DecorationOffsetX(), -4);
    EXPECT_EQ(bar.DecorationOffsetY(), 5);
}

TEST_F(FileProgressBar, WhatReachesTheScreenIsTheBuffer) {
    bar.SetPosition(37);
    // Both sides are converted to one format, since QImage equality compares formats too. At 37
    // the fill is 661 * 37 / 100 = 244.57, cut to 244.
    const QImage shot = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot, bar.Buffer().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(Row(shot, 4), Runs({{0, 'F'}, {244, 'B'}}, 661));
}

TEST_F(FileProgressBar, PeakAndDecorationBlendByTheirAlpha) {
    QImage decoration(6, 4, QImage::Format_ARGB32);
    decoration.fill(Qt::transparent);
    // With the offset (-2, 17) the pixel (2, 0) lands at (0, 17) and (3, 0) at (1, 17). The
    // transparent (4, 0) lands at (2, 17) and must leave the background there.
    decoration.setPixel(2, 0, qRgba(0, 255, 0, 255));
    decoration.setPixel(3, 0, qRgba(255, 255, 255, 128));
    bar.SetDecoration(decoration);
    bar.SetDecorX(-2);
    bar.SetDecorY(17);  // only its first row lands inside the bar
    bar.SetPosition(0);
    const QImage& buffer = bar.Buffer();
    EXPECT_EQ(buffer.pixel(0, 17) | 0xff000000, qRgb(0, 255, 0));
    const QRgb half = buffer.pixel(1, 17);
    // White at alpha 128 covers about half, so red 10 becomes about 132. The margin of 2 allows
    // for rounding in the blend.
    EXPECT_NEAR(qRed(half), (10 + 255) / 2, 2);
    EXPECT_NEAR(qBlue(half), (30 + 255) / 2, 2);
    EXPECT_EQ(Classify(buffer, 2, 17), 'B');
    EXPECT_EQ(Row(buffer, 16), Runs({{0, 'B'}}, 661));

    // A half-transparent peak over the fill's edge lets the bar through by half.
    bar.SetDecoration(QImage());
    bar.SetPeak(Filled(16, 18, qRgb(255, 255, 255), 128));
    bar.SetPosition(50);
    // x = 325 lies under the peak but left of the edge at 330, so the bar picture is what shines
    // through: red 69 and 255 give about 162.
    const QRgb overBar = bar.Buffer().pixel(325, 9);
    EXPECT_NEAR(qRed(overBar), (qRed(BarPixel(325, 9)) + 255) / 2, 2);
    EXPECT_EQ(Classify(bar.Buffer(), 321, 9), 'F');  // even width: exactly 16 wide, 322..337
    EXPECT_NE(Classify(bar.Buffer(), 322, 9), 'F');
    EXPECT_NE(Classify(bar.Buffer(), 337, 9), 'B');
    EXPECT_EQ(Classify(bar.Buffer(), 338, 9), 'B');
}

TEST(TALProgressBar, PeakTallerThanTheBarIsClippedToIt) {
    TALProgressBar bar;
    bar.SetBackground(Filled(428, 3, kBackground));
    bar.SetBar(BarPicture(428, 3));
    bar.SetPeak(Filled(15, 18, kPeak));
    bar.SetPosition(50);  // f = 214, peak (207, -7, 221, 10)
    // All three rows must show the same peak, and the part of it above and below the bar is cut
    // off.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(Row(bar.Buffer(), y), Runs({{0, 'F'}, {207, 'P'}, {221, 'B'}}, 428)) << y;
}

TEST(TALProgressBar, VerticalDirectionsFillAlongTheHeight) {
    struct Case {
        const char* what;
        TProgressDirection direction;
        bool peak;
        std::string column;  // x = 10
        std::string edge;    // x = 2, outside the peak
    } cases[] = {
        {"bottom to top", pdBottomToTop, false, Runs({{0, 'B'}, {75, 'F'}}, 100),
         Runs({{0, 'B'}, {75, 'F'}}, 100)},
        {"top to bottom", pdTopToBottom, false, Runs({{0, 'F'}, {25, 'B'}}, 100),
         Runs({{0, 'F'}, {25, 'B'}}, 100)},
        {"bottom to top, peak around y = 75", pdBottomToTop, true,
         Runs({{0, 'B'}, {72, 'P'}, {78, 'F'}}, 100), Runs({{0, 'B'}, {75, 'F'}}, 100)},
        {"top to bottom, peak around y = 25", pdTopToBottom, true,
         Runs({{0, 'F'}, {22, 'P'}, {28, 'B'}}, 100), Runs({{0, 'F'}, {25, 'B'}}, 100)},
        {"unknown direction fills like bottom to top", TProgressDirection(7), false,
         Runs({{0, 'B'}, {75, 'F'}}, 100), Runs({{0, 'B'}, {75, 'F'}}, 100)},
    };
    // A new bar for each case keeps a peak or direction from an earlier case out of the picture.
    for (const Case& c : cases) {
        TALProgressBar bar;
        bar.SetBackground(Filled(20, 100, kBackground));
        bar.SetBar(BarPicture(20, 100));
        bar.SetProgressDirection(c.direction);
        if (c.peak) bar.SetPeak(Filled(10, 7, kPeak));  // odd height: drawn 6 high
        // A quarter of the height of 100 is 25: rows 75 to 99 when filling upwards, 0 to 24 when
        // filling downwards. A peak 7 high reaches 3 rows to each side of the edge, so 72 to 77 or
        // 22 to 27.
        bar.SetPosition(25);
        EXPECT_EQ(Column(bar.Buffer(), 10), c.column) << c.what;
        EXPECT_EQ(Column(bar.Buffer(), 2), c.edge) << c.what;
        if (c.peak) {
            const int row = c.direction == pdTopToBottom ? 24 : 75;  // inside both fill and peak
            // The peak is 10 wide and centred at x = 10, so it covers 5 to 14. The twelve columns
            // from 4 to 15 show it with one bar pixel on either side.
            EXPECT_EQ(Row(bar.Buffer(), row).substr(4, 12), "FPPPPPPPPPPF") << c.what;
        }
    }
}

TEST(TALProgressBar, WithoutBackgroundTheBufferKeepsThePreviousPaint) {
    TALProgressBar bar;  // 200 x 20, no background
    bar.SetBar(BarPicture(200, 20));
    bar.SetPosition(50);
    EXPECT_EQ(Row(bar.Buffer(), 5).substr(0, 100), std::string(100, 'F'));
    // At 20 the fill is only 40 wide, yet columns 40 to 99 still show the bar, because without a
    // background nothing paints over the earlier fill.
    bar.SetPosition(20);
    EXPECT_EQ(Row(bar.Buffer(), 5).substr(0, 100), std::string(100, 'F'));
}

TEST(TALProgressBar, SmallerBarPictureContributesOnlyItsOwnPixels) {
    TALProgressBar bar;
    bar.SetBackground(Filled(100, 4, kBackground));
    bar.SetBar(BarPicture(30, 2));
    bar.SetPosition(50);
    // The fill reaches x = 50, but the picture ends at x = 30 and after two rows. Beyond that the
    // background stays, and the picture is neither stretched nor repeated.
    EXPECT_EQ(Row(bar.Buffer(), 0), Runs({{0, 'F'}, {30, 'B'}}, 100));
    EXPECT_EQ(Row(bar.Buffer(), 3), Runs({{0, 'B'}}, 100));
}

// Work of unknown length: a quarter of the bar's length moves along it, one step a tick, in
// place of the fill, and enters again at the start once it has left at the far edge.
TEST(TALProgressBar, ABusyBarMovesAPartOfTheBarAlongItInPlaceOfTheFill) {
    TALProgressBar bar;
    bar.SetBackground(Filled(100, 2, kBackground));
    bar.SetBar(BarPicture(100, 2));
    bar.SetPosition(60);
    bar.SetBusy(true);
    EXPECT_TRUE(bar.Busy());
    EXPECT_EQ(Row(bar.Buffer(), 0), Runs({{0, 'B'}}, 100));  // just entering
    for (int i = 0; i < 5; ++i) bar.BusyStep();              // 30 pixels on: pixels 5-29
    EXPECT_EQ(Row(bar.Buffer(), 1), Runs({{0, 'B'}, {5, 'F'}, {30, 'B'}}, 100));
    for (int i = 0; i < 10; ++i) bar.BusyStep();  // 90 on: pixels 65-89
    EXPECT_EQ(Row(bar.Buffer(), 0), Runs({{0, 'B'}, {65, 'F'}, {90, 'B'}}, 100));
    for (int i = 0; i < 6; ++i) bar.BusyStep();  // 126 = 125 + 1: entering again
    EXPECT_EQ(Row(bar.Buffer(), 0), Runs({{0, 'F'}, {1, 'B'}}, 100));
    bar.SetBusy(false);
    EXPECT_FALSE(bar.Busy());
    EXPECT_EQ(Row(bar.Buffer(), 0), Runs({{0, 'F'}, {60, 'B'}}, 100));  // the fill again
}

}  // namespace
}  // namespace valdmoor
