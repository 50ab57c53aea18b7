// Checks the default skin as the build rendered it: every picture the launcher's form needs is
// there at its control's size, alpha is present or absent as the controls expect, animated
// faces are valid XOR frame strips, and the window background fades out at its edges.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTextStream>
#include <vector>

#include "skin/SkinIds.h"

namespace {

using namespace valdmoor::skin;

enum class Alpha {
    Used,     // alpha channel with transparent pixels (shaped pictures)
    Channel,  // alpha channel, may be fully opaque
    None,     // no alpha channel: the progress bars copy these pixels without blending
};

struct Expected {
    int id;
    int width;
    int height;
    Alpha alpha;
    int frames;
};

// Sizes from the launcher's form, independent of the rendering code.
std::vector<Expected> ExpectedPictures() {
    std::vector<Expected> list{{kBackground, 1092, 704, Alpha::Used, 1}};
    for (int base : {0, kSecondLanguageOffset}) {
        list.push_back({base + kFullCheckDisabled, 150, 47, Alpha::Used, 1});
        list.push_back({base + kFullCheckUp, 150, 47, Alpha::Used, 1});
        list.push_back({base + kFullCheckOver, 150, 47, Alpha::Used, 1});
        list.push_back({base + kStart2Disabled, 200, 47, Alpha::Used, 1});
        list.push_back({base + kStartDisabled, 200, 47, Alpha::Used, 1});
        for (int id : {kStart2Up, kStartUp, kStart2Over, kStartOver})
            list.push_back({base + id, 200, 47 * kStartFrames, Alpha::Used, kStartFrames});
    }
    struct Block {
        int block, width, height;
        Alpha alpha;
    };
    const Block blocks[] = {
        {kCloseBtn, 28, 28, Alpha::Used},       {kMinBtn, 28, 28, Alpha::Used},
        {kWebsiteBtn, 121, 28, Alpha::Channel}, {kAccountBtn, 126, 28, Alpha::Channel},
        {kDiscordBtn, 129, 28, Alpha::Channel}, {kShopBtn, 104, 28, Alpha::Channel},
        {kForumBtn, 47, 33, Alpha::Used},       {kFbBtn, 47, 33, Alpha::Used},
        {kEngBtn, 19, 12, Alpha::Channel},      {kSecondLangBtn, 19, 12, Alpha::Channel},
    };
    for (const Block& b : blocks)
        for (int face : {kFacePicture, kFaceUp, kFaceOver, kFaceDown, kFaceDisabled})
            list.push_back({b.block + face, b.width, b.height, b.alpha, 1});
    list.push_back({kFileProgressBackground, 661, 18, Alpha::None, 1});
    list.push_back({kFileProgressBar, 661, 18, Alpha::None, 1});
    list.push_back({kFileProgressPeak, 15, 18, Alpha::Used, 1});
    list.push_back({kTotalProgressBackground, 428, 8, Alpha::None, 1});
    list.push_back({kTotalProgressBar, 428, 8, Alpha::None, 1});
    return list;
}

QImage Load(int id) {
    return QImage(QDir(VALDMOOR_SKIN_PICTURES).filePath(QString("img%1.png").arg(id)));
}

// Frames of a strip decoded as the image button does it: slice 0 as it is, each later frame
// the previous one with its colour bytes XORed by the slice; alpha from slice 0 throughout.
std::vector<QImage> Decode(const QImage& strip, int count) {
    const QImage s = strip.convertToFormat(QImage::Format_ARGB32);
    const int h = s.height() / count;
    std::vector<QImage> frames{s.copy(0, 0, s.width(), h)};
    for (int k = 1; k < count; ++k) {
        QImage f = frames.back().copy();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < s.width(); ++x) {
                const QRgb a = f.pixel(x, y), b = s.pixel(x, k * h + y);
                f.setPixel(x, y,
                           qRgba(qRed(a) ^ qRed(b), qGreen(a) ^ qGreen(b), qBlue(a) ^ qBlue(b),
                                 qAlpha(a)));
            }
        frames.push_back(f);
    }
    return frames;
}

bool HasTransparency(const QImage& image) {
    const QImage a = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qAlpha(a.pixel(x, y)) < 255) return true;
    return false;
}

QImage AlphaOf(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_Alpha8);
}

// The pictures the window actually shows: still pictures as they are, strips as frames.
std::vector<QImage> ShownImages(const Expected& e, const QImage& image) {
    if (e.frames > 1) return Decode(image, e.frames);
    return {image};
}

TEST(DefaultSkin, EveryPictureOfTheFormIsRenderedAtItsControlsSize) {
    for (const Expected& e : ExpectedPictures()) {
        SCOPED_TRACE(e.id);
        const QImage image = Load(e.id);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), e.width);
        EXPECT_EQ(image.height(), e.height);
    }
}

TEST(DefaultSkin, CatalogueListsEveryPictureOnceSoThePackHoldsThemAll) {
    QFile file(QDir(VALDMOOR_SKIN_PICTURES).filePath("catalog.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QTextStream in(&file);
    QList<int> listed;
    while (!in.atEnd()) listed.append(in.readLine().section('\t', 0, 0).toInt());
    const QSet<int> unique(listed.begin(), listed.end());
    EXPECT_EQ(unique.size(), listed.size()) << "an id is listed twice";
    for (const Expected& e : ExpectedPictures()) EXPECT_TRUE(unique.contains(e.id)) << e.id;
}

TEST(DefaultSkin, AlphaIsPresentWhereShapedAndAbsentOnProgressBars) {
    for (const Expected& e : ExpectedPictures()) {
        SCOPED_TRACE(e.id);
        const QImage image = Load(e.id);
        ASSERT_FALSE(image.isNull());
        switch (e.alpha) {
            case Alpha::Used:
                EXPECT_TRUE(image.hasAlphaChannel());
                EXPECT_TRUE(HasTransparency(image));
                break;
            case Alpha::Channel:
                EXPECT_TRUE(image.hasAlphaChannel());
                break;
            case Alpha::None:
                EXPECT_FALSE(image.hasAlphaChannel());
                break;
        }
    }
}

// White is the control window's transparent colour: a white pixel would be a hole.
TEST(DefaultSkin, NoShownPixelIsPureWhite) {
    for (const Expected& e : ExpectedPictures()) {
        SCOPED_TRACE(e.id);
        for (const QImage& shown : ShownImages(e, Load(e.id))) {
            const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
            int white = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    if (qAlpha(a.pixel(x, y)) > 0 && (a.pixel(x, y) & 0xffffff) == 0xffffff)
                        ++white;
            EXPECT_EQ(white, 0);
        }
    }
}

TEST(DefaultSkin, StartButtonStripsDecodeToALoopOfChangingFrames) {
    for (const Expected& e : ExpectedPictures()) {
        if (e.frames == 1) continue;
        SCOPED_TRACE(e.id);
        const QImage strip = Load(e.id).convertToFormat(QImage::Format_ARGB32);
        const std::vector<QImage> frames = Decode(strip, e.frames);
        ASSERT_EQ(int(frames.size()), kStartFrames);
        for (int k = 1; k < e.frames; ++k) EXPECT_NE(frames[k], frames[k - 1]) << "frame " << k;
        for (const QImage& f : frames) EXPECT_EQ(AlphaOf(f), AlphaOf(frames.front()));
    }
}

// A reader that premultiplies the strip on decoding would zero the colour of transparent
// pixels; the XOR bytes of later slices must therefore sit on opaque pixels.
TEST(DefaultSkin, LaterStripSlicesKeepTheirXorBytesOnOpaquePixels) {
    for (const Expected& e : ExpectedPictures()) {
        if (e.frames == 1) continue;
        SCOPED_TRACE(e.id);
        const QImage strip = Load(e.id).convertToFormat(QImage::Format_ARGB32);
        const int h = strip.height() / e.frames;
        int exposed = 0;
        for (int y = h; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x) {
                const QRgb p = strip.pixel(x, y);
                if ((p & 0xffffff) != 0 && qAlpha(p) != 255) ++exposed;
            }
        EXPECT_EQ(exposed, 0);
    }
}

// The window region is cut once, from the picture shown at start-up (the disabled face of the
// main buttons, the stored Picture of the others); every other face must fit that outline.
TEST(DefaultSkin, EveryFaceOfAButtonHasTheOutlineOfItsStartUpPicture) {
    struct Button {
        int startUp;
        std::vector<int> faces;
    };
    std::vector<Button> buttons;
    for (int base : {0, kSecondLanguageOffset}) {
        buttons.push_back(
            {base + kFullCheckDisabled, {base + kFullCheckUp, base + kFullCheckOver}});
        buttons.push_back({base + kStartDisabled, {base + kStartUp, base + kStartOver}});
        buttons.push_back({base + kStart2Disabled, {base + kStart2Up, base + kStart2Over}});
    }
    for (int block : {kCloseBtn, kMinBtn, kWebsiteBtn, kAccountBtn, kDiscordBtn, kShopBtn,
                      kForumBtn, kFbBtn, kEngBtn, kSecondLangBtn})
        buttons.push_back(
            {block + kFacePicture,
             {block + kFaceUp, block + kFaceOver, block + kFaceDown, block + kFaceDisabled}});
    for (const Button& b : buttons) {
        const QImage outline = AlphaOf(Load(b.startUp));
        for (int id : b.faces) {
            SCOPED_TRACE(id);
            const QImage face = Load(id);
            const QImage first = face.copy(0, 0, outline.width(), outline.height());
            EXPECT_EQ(AlphaOf(first), outline);
        }
    }
}

TEST(DefaultSkin, BackgroundFadesToNothingAtEveryEdgeAndIsSolidInside) {
    const QImage bg = Load(kBackground).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(bg.isNull());
    const int w = bg.width(), h = bg.height();
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(qAlpha(bg.pixel(x, 0)), 0) << x;
        EXPECT_EQ(qAlpha(bg.pixel(x, h - 1)), 0) << x;
    }
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(qAlpha(bg.pixel(0, y)), 0) << y;
        EXPECT_EQ(qAlpha(bg.pixel(w - 1, y)), 0) << y;
    }
    // From the middle of each edge inwards: alpha rises without a step back, through soft
    // values, to solid.
    struct Walk {
        QPoint from, step;
    };
    const Walk walks[] = {{{w / 2, 0}, {0, 1}},
                          {{w / 2, h - 1}, {0, -1}},
                          {{0, h / 2}, {1, 0}},
                          {{w - 1, h / 2}, {-1, 0}}};
    for (const Walk& walk : walks) {
        SCOPED_TRACE(testing::Message() << walk.from.x() << "," << walk.from.y());
        int previous = 0, soft = 0;
        QPoint p = walk.from;
        for (int i = 0; i < 40; ++i, p += walk.step) {
            const int a = qAlpha(bg.pixel(p));
            if (a > 0 && a < 255) ++soft;
            if (previous == 255) break;
            EXPECT_GE(a, previous) << i;
            previous = a;
        }
        EXPECT_EQ(previous, 255) << "no solid panel within 40 pixels of the edge";
        EXPECT_GE(soft, 4) << "the edge is hard";
    }
    // The news panel's rectangle and the status area are solid.
    for (const QRect& r : {QRect(34, 86, 1024, 504), QRect(204, 607, 437, 47)})
        for (int y = r.top(); y <= r.bottom(); y += 7)
            for (int x = r.left(); x <= r.right(); x += 7) ASSERT_EQ(qAlpha(bg.pixel(x, y)), 255);
}

}  // namespace
