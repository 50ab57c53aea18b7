#include <gtest/gtest.h>

#include <QWidget>

#include "controls/TImgBtn.h"
#include "controls/TLabel.h"
#include "launcher/BackdropPicture.h"
#include "launcher/ComponentTag.h"
#include "launcher/WindowRegion.h"

namespace valdmoor {
namespace {

QImage OnePixel(QRgb argb) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, argb);
    return image;
}

TEST(BackdropPicture, PremultipliesEachColourByteToTheNearestInteger) {
    struct Case {
        int colour, alpha, expected;
    };
    const Case cases[] = {
        {255, 255, 255}, {255, 0, 0},  {255, 128, 128}, {1, 128, 1},  // 0.502 rounds up
        {1, 127, 0},                                                  // 0.498 rounds down
        {200, 100, 78},  {77, 51, 15}, {254, 254, 253}, {0, 200, 0},
    };
    for (const Case& c : cases) {
        const QImage out =
            PremultipliedPicture(OnePixel(qRgba(c.colour, c.colour / 2, 255, c.alpha)));
        ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
        const QRgb p = reinterpret_cast<const QRgb*>(out.constScanLine(0))[0];
        EXPECT_EQ(qRed(p), c.expected) << c.colour << "*" << c.alpha;
        EXPECT_EQ(qGreen(p), (c.colour / 2 * c.alpha + 127) / 255);
        EXPECT_EQ(qBlue(p), (255 * c.alpha + 127) / 255);
        EXPECT_EQ(qAlpha(p), c.alpha);
    }
}

// Without a compositing manager only the picture's opaque body shows: its soft edge and the
// shadow around it (dark, translucent, above one half near the body) would leave a dark fringe.
TEST(BackdropPicture, HardEdgeKeepsOnlyTheOpaqueBody) {
    struct Case {
        QRgb pixel, shown;
    };
    const Case cases[] = {
        {qRgba(10, 20, 30, 255), qRgba(10, 20, 30, 255)},  // the body
        {qRgba(0, 0, 0, 166), 0u},                         // the shadow under the lower edge
        {qRgba(12, 10, 16, 254), 0u},                      // the body's antialiased rim
        {qRgba(10, 20, 30, 1), 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HardEdgePicture(OnePixel(c.pixel)).pixel(0, 0), c.shown) << std::hex << c.pixel;
    QImage picture(4, 2, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(1, 1, 1, 1));
    picture.setPixel(2, 0, qRgba(1, 1, 1, 200));
    picture.setPixel(3, 1, qRgba(1, 1, 1, 255));
    EXPECT_EQ(AlphaRegion(picture, 1), QRegion(1, 0, 2, 1) + QRegion(3, 1, 1, 1));
    EXPECT_EQ(AlphaRegion(picture, 128), QRegion(2, 0, 1, 1) + QRegion(3, 1, 1, 1));
    const ScreenPicture hard = BackdropOnScreen(picture, false);
    EXPECT_EQ(hard.shape, QRegion(3, 1, 1, 1));
    EXPECT_EQ(hard.picture.pixel(2, 0), 0u);
    const ScreenPicture soft = BackdropOnScreen(picture, true);
    EXPECT_EQ(soft.shape, AlphaRegion(picture, 1));
    EXPECT_EQ(qAlpha(soft.picture.pixel(2, 0)), 200);
}

// A window of controls like the launcher's: buttons with alpha faces that overlap, a label, a
// hidden control, the background and the panel placeholder.
class ControlShape : public ::testing::Test {
  protected:
    QWidget window;
    QWidget* panel = new QWidget(&window);
    QWidget* background = new QWidget(&window);
    TImgBtn* left = new TImgBtn(&window);
    TImgBtn* right = new TImgBtn(&window);
    TImgBtn* opaque = new TImgBtn(&window);
    TLabel* label = new TLabel(&window);
    TLabel* hidden = new TLabel(&window);
    std::vector<QWidget*> controls{background, left, right, opaque, label, hidden, panel};

    ControlShape() {
        window.resize(200, 100);
        panel->setGeometry(100, 50, 50, 40);
        panel->hide();
        background->setGeometry(0, 0, 200, 100);
        // Two 10 x 10 buttons overlapping in the column x = 18..19, each with a transparent
        // left column; the right one's transparent column lies inside the left one.
        left->setGeometry(10, 10, 10, 10);
        left->Picture()->Assign(FaceWithTransparentColumn(0));
        right->setGeometry(18, 10, 10, 10);
        right->Picture()->Assign(FaceWithTransparentColumn(0));
        opaque->setGeometry(40, 10, 10, 10);
        QImage noAlpha(10, 10, QImage::Format_RGB32);
        noAlpha.fill(qRgb(1, 2, 3));
        opaque->Picture()->Assign(noAlpha);
        label->setGeometry(60, 60, 30, 10);
        SetTag(label, 1);
        hidden->setGeometry(0, 80, 30, 10);
        SetTag(hidden, 1);
        hidden->hide();
    }
    static QImage FaceWithTransparentColumn(int x) {
        QImage face(10, 10, QImage::Format_ARGB32);
        face.fill(qRgba(9, 9, 9, 255));
        for (int y = 0; y < 10; ++y) face.setPixel(x, y, qRgba(0, 0, 0, 0));
        return face;
    }
};

TEST_F(ControlShape, RegionIsThePanelAndTheVisibleControlsLessTransparentPixelsByXor) {
    const QRegion region = ControlWindowRegion(*panel, controls, background);
    EXPECT_TRUE(region.contains(QPoint(100, 50)));  // the panel counts although hidden
    EXPECT_TRUE(region.contains(QPoint(149, 89)));
    EXPECT_FALSE(region.contains(QPoint(5, 5)));    // the background does not
    EXPECT_FALSE(region.contains(QPoint(10, 15)));  // the left button's transparent column
    EXPECT_TRUE(region.contains(QPoint(11, 15)));
    // The right button's transparent column (x = 18) lies on the left button's opaque pixels: the
    // later button in the form decides, so the pixel is out.
    EXPECT_FALSE(region.contains(QPoint(18, 15)));
    EXPECT_TRUE(region.contains(QPoint(27, 19)));
    EXPECT_TRUE(region.contains(QPoint(40, 10)));  // no alpha channel: the whole rectangle
    EXPECT_TRUE(region.contains(QPoint(60, 60)));
    EXPECT_FALSE(region.contains(QPoint(0, 80)));  // hidden
}

TEST_F(ControlShape, DragMaskMarksVisibleTaggedControlsThatAreNotButtons) {
    SetTag(left, 1);  // a button is never a drag area, whatever its Tag
    SetTag(background, 0);
    const QImage mask = DragMask(window.size(), controls);
    EXPECT_EQ(mask.size(), window.size());
    EXPECT_EQ(mask.format(), QImage::Format_Grayscale8);
    EXPECT_TRUE(IsDragArea(mask, QPoint(60, 60)));
    EXPECT_TRUE(IsDragArea(mask, QPoint(89, 69)));
    EXPECT_FALSE(IsDragArea(mask, QPoint(90, 69)));
    EXPECT_FALSE(IsDragArea(mask, QPoint(15, 15)));  // button
    EXPECT_FALSE(IsDragArea(mask, QPoint(5, 85)));   // hidden label
    EXPECT_FALSE(IsDragArea(mask, QPoint(150, 5)));  // background: Tag 0
    EXPECT_FALSE(IsDragArea(mask, QPoint(-1, 5)));
    EXPECT_FALSE(IsDragArea(mask, QPoint(200, 5)));
}

}  // namespace
}  // namespace valdmoor
