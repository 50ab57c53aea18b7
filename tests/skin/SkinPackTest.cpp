// The default skin's image pack as the launcher uses it: read back by TPngPack, and its faces
// set on TImgBtn buttons of the form's sizes with the FramesCount the form must use.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <vector>

#include "controls/TImgBtn.h"
#include "controls/TPngPack.h"
#include "skin/SkinIds.h"

namespace {

using namespace valdmoor;
using namespace valdmoor::skin;

QImage Rendered(int id) {
    return QImage(QDir(VALDMOOR_SKIN_PICTURES).filePath(QString("img%1.png").arg(id)));
}

// The open is checked with EXPECT because ASSERT returns from the function without a value, which
// a function returning a pack cannot do.
TPngPack LoadSkinPack() {
    QFile file(VALDMOOR_SKIN_PACK);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    TPngPack pack;
    pack.LoadFromBytes(file.readAll());
    return pack;
}

QImage FromPack(const TPngPack& pack, int id) {
    QImage image;
    pack.GetImage(id, image);
    return image;
}

// Works in both directions: each catalogued id must give the same pixels from the pack as from its
// PNG, and the final count shows that the pack holds no entries beyond the catalogue.
TEST(DefaultSkinPack, ServesEveryRenderedPictureUnderItsId) {
    const TPngPack pack = LoadSkinPack();
    QFile catalog(QDir(VALDMOOR_SKIN_PICTURES).filePath("catalog.tsv"));
    ASSERT_TRUE(catalog.open(QIODevice::ReadOnly));
    QTextStream in(&catalog);
    size_t listed = 0;
    while (!in.atEnd()) {
        const int id = in.readLine().section('\t', 0, 0).toInt();
        SCOPED_TRACE(id);
        ++listed;
        // QImage equality also compares the pixel format, so both sides are brought to ARGB32
        // first; otherwise equal pictures stored in different formats would differ.
        const QImage expected = Rendered(id).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(FromPack(pack, id).convertToFormat(QImage::Format_ARGB32), expected);
    }
    EXPECT_EQ(pack.Entries().size(), listed);
}

// One button of the form with the picture ids of its four faces and the number of frames its
// enabled faces must split into.
struct Button {
    const char* name;
    int width, height;
    std::uint32_t framesCount;
    int up, down, over, disabled;
    size_t enabledFrames;  // frames of the up and over faces; 0 for still faces
};

std::vector<Button> FormButtons() {
    std::vector<Button> list;
    for (int base : {0, kSecondLanguageOffset}) {
        // The main buttons exist once for each language, with the second set of ids shifted by a
        // fixed offset. They have no down picture of their own, so the up picture serves for both.
        list.push_back({"FullCheckBtn", 150, 47, 1, base + kFullCheckUp, base + kFullCheckUp,
                        base + kFullCheckOver, base + kFullCheckDisabled, 0});
        list.push_back({"StartBtn", 200, 47, kStartFrames, base + kStartUp, base + kStartUp,
                        base + kStartOver, base + kStartDisabled, kStartFrames});
        list.push_back({"StartBtn2", 200, 47, kStartFrames, base + kStart2Up, base + kStart2Up,
                        base + kStart2Over, base + kStart2Disabled, kStartFrames});
    }
    struct Block {
        const char* name;
        int block, width, height;
    };
    const Block blocks[] = {
        {"CloseBtn", kCloseBtn, 28, 28},      {"MinBtn", kMinBtn, 28, 28},
        {"WebsiteBtn", kWebsiteBtn, 121, 28}, {"AccountBtn", kAccountBtn, 126, 28},
        {"DiscordBtn", kDiscordBtn, 129, 28}, {"ShopBtn", kShopBtn, 104, 28},
        {"ForumBtn", kForumBtn, 47, 33},      {"FbBtn", kFbBtn, 47, 33},
        {"engBtn", kEngBtn, 19, 12},          {"secondlangBtn", kSecondLangBtn, 19, 12}};
    // These buttons keep their faces in a block of ids: the block's first id plus the face's
    // offset gives the picture.
    for (const Block& b : blocks)
        list.push_back({b.name, b.width, b.height, 1, b.block + kFaceUp, b.block + kFaceDown,
                        b.block + kFaceOver, b.block + kFaceDisabled, 0});
    return list;
}

TEST(DefaultSkinPack, FormButtonsTakeTheirFacesWithoutASizeComplaint) {
    const TPngPack pack = LoadSkinPack();
    for (const Button& b : FormButtons()) {
        SCOPED_TRACE(testing::Message() << b.name << " up " << b.up);
        TImgBtn button;
        button.setObjectName(b.name);
        button.resize(b.width, b.height);
        int complaints = 0;
        // The hook is in place before the first face is set, so a complaint about any of the four
        // is counted.
        button.SetMessageHook([&](const QString&, const QString&) { ++complaints; });
        button.SetFramesCount(b.framesCount);
        button.SetUpPict(FromPack(pack, b.up));
        button.SetDownPict(FromPack(pack, b.down));
        button.SetOverPict(FromPack(pack, b.over));
        button.SetDisPict(FromPack(pack, b.disabled));
        EXPECT_EQ(complaints, 0);
        EXPECT_EQ(button.Frames(TImgBtn::bsUp).size(), b.enabledFrames);
        EXPECT_EQ(button.Frames(TImgBtn::bsOver).size(), b.enabledFrames);
        // The disabled face is a still picture even on the animated start buttons, so it must
        // leave no frames.
        EXPECT_TRUE(button.Frames(TImgBtn::bsDisabled).empty());
        // Each frame has to be as large as the button, not as the whole strip. For still faces the
        // list is empty and the loop does nothing.
        for (const QImage& frame : button.Frames(TImgBtn::bsUp))
            EXPECT_EQ(frame.size(), QSize(b.width, b.height));
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that. With offscreen the widgets need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
