// The two forms built in this process as the launcher builds them, against a loopback service
// with nothing to update: the test binary carries the launcher's image pack and fonts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <memory>

#include "TestServer.h"
#include "controls/TALProgressBar.h"
#include "controls/TImgBtn.h"
#include "controls/TLabel.h"
#include "engine/display/StringTable.h"
#include "launcher/ComponentTag.h"
#include "launcher/FormDescription.h"
#include "launcher/ShellState.h"
#include "launcher/TMainForm.h"
#include "skin/SkinIds.h"

namespace valdmoor {
namespace {

class ControlWindow : public ::testing::Test {
  protected:
    test::TestServer server;
    TPngPack pack{1};
    std::unique_ptr<TMainForm> backdrop;
    TMainForm* control = nullptr;

    virtual bool SingleWindow() const { return false; }

    void SetUp() override {
        Forms().singleWindow = SingleWindow();
        test::Reply manifest;
        manifest.body = "<files></files>";
        server.Serve("/files.xml", manifest);
        backdrop = std::make_unique<TMainForm>(nullptr, pack);
        Forms().backdrop = backdrop.get();
        backdrop->FormCreate();
        AppSettings().baseUrl = server.BaseUrl();  // the build itself carries no settings block
        control = new TMainForm(backdrop.get(), pack);
        Forms().control = control;
        control->FormCreate();
        ASSERT_TRUE(WaitForRunEnd());
    }
    void TearDown() override {
        backdrop.reset();
        Forms() = {};
        AppSettings() = {};
    }

    bool WaitForRunEnd() {
        QElapsedTimer clock;
        clock.start();
        while (!Button("FullCheckBtn")->Enabled() && clock.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return Button("FullCheckBtn")->Enabled();
    }
    TImgBtn* Button(const char* name) const {
        return control->Component<TImgBtn>(QString::fromLatin1(name));
    }
    TLabel* Label(const char* name) const {
        return control->Component<TLabel>(QString::fromLatin1(name));
    }
    QImage Pack(int id) const {
        QImage image;
        pack.GetImage(id, image);
        return image;
    }
    static bool SamePicture(const QImage& a, const QImage& b) {
        return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_F(ControlWindow, TheBackdropKeepsOnlyItsPictureAndTheControlWindowEveryComponent) {
    EXPECT_TRUE(backdrop->Components().empty());
    EXPECT_EQ(backdrop->size(), Pack(skin::kBackground).size());
    EXPECT_EQ(backdrop->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly),
              QList<QWidget*>{control});
    EXPECT_EQ(control->parentWidget(), backdrop.get());
    EXPECT_TRUE(control->isWindow());
    EXPECT_EQ(control->windowTitle(), QStringLiteral("Valdmoor"));
    EXPECT_EQ(control->size(), QSize(1092, 704));
    // Every component where the form puts it; buttons with AutoSize take their picture's size,
    // which the default skin makes the form's size.
    for (const ComponentDescription& c : MainFormDescription().components) {
        const QWidget* w = control->Component<QWidget>(c.name);
        ASSERT_NE(w, nullptr) << c.name.toStdString();
        EXPECT_EQ(w->geometry(), c.bounds) << c.name.toStdString();
        // The run has shown and hidden its labels and set the status Tag; the rest is as built.
        if (c.name == "downloadStatus" || c.name == "speedStatus" || c.name == "lblStatus")
            continue;
        EXPECT_EQ(!w->isHidden(), c.visible) << c.name.toStdString();
        EXPECT_EQ(Tag(w), c.tag) << c.name.toStdString();
    }
}

TEST_F(ControlWindow, TheRunLeavesTheStatusAndEnablesTheStartButtonsAtOneFrameTall) {
    const QStringList en = LanguageTexts(kEnglishTexts);
    EXPECT_EQ(Label("lblStatus")->Caption(), en[kTextUpToDate]);
    EXPECT_EQ(Label("lblStatus")->font().family(), QStringLiteral("Inter Medium"));
    for (const char* name : {"StartBtn", "StartBtn2", "FullCheckBtn"}) {
        EXPECT_TRUE(Button(name)->Enabled()) << name;
    }
    for (const char* name : {"StartBtn", "StartBtn2"}) {
        EXPECT_EQ(Button(name)->size(), QSize(200, 47)) << name;
        EXPECT_EQ(Button(name)->Frames(TImgBtn::bsUp).size(), std::size_t(skin::kStartFrames));
    }
    EXPECT_TRUE(SamePicture(Button("StartBtn")->UpPict()->Graphic(), Pack(skin::kStartUp)));
    const auto* total = control->Component<TALProgressBar>(QStringLiteral("total_progress"));
    EXPECT_EQ(total->Position(), total->Max());
}

TEST_F(ControlWindow, TheShapeCoversTheControlsAndTheNewsPanelOnly) {
    const QRegion shape = control->mask();
    EXPECT_TRUE(shape.contains(QPoint(34, 86)));  // Panel1 (hidden)
    EXPECT_TRUE(shape.contains(QPoint(1057, 589)));
    EXPECT_TRUE(shape.contains(QPoint(300, 645)));   // lblStatus
    EXPECT_TRUE(shape.contains(QPoint(1028, 60)));   // the middle of CloseBtn
    EXPECT_FALSE(shape.contains(QPoint(5, 5)));      // the frame: backdrop only
    EXPECT_FALSE(shape.contains(QPoint(1190, 75)));  // hidden ForumBtn, outside the window anyway
    EXPECT_FALSE(shape.contains(QPoint(20, 650)));
    // A round button leaves its transparent corners to the backdrop.
    const QImage close = Pack(skin::kCloseBtn + skin::kFacePicture);
    ASSERT_TRUE(close.hasAlphaChannel());
    ASSERT_EQ(qAlpha(close.pixel(0, 0)), 0);
    EXPECT_FALSE(shape.contains(QPoint(1014, 46)));
}

// White is the control window's transparent colour inside its controls too: a pure white pixel
// of a button's picture shows the backdrop beneath; any other colour, even next to white, stays.
TEST_F(ControlWindow, PureWhiteInsideAControlShowsTheBackdrop) {
    TImgBtn* close = Button("CloseBtn");
    QImage face(close->size(), QImage::Format_ARGB32);
    face.fill(qRgb(200, 30, 30));
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) face.setPixel(x, y, qRgb(255, 255, 255));
    face.setPixel(20, 20, qRgb(254, 255, 255));
    close->Picture()->Assign(face);
    const QImage shown = control->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage backdrop = Pack(skin::kBackground).convertToFormat(QImage::Format_ARGB32);
    const QPoint at = close->pos();
    for (const QPoint p : {QPoint(4, 4), QPoint(6, 9), QPoint(11, 11)}) {
        ASSERT_EQ(qAlpha(backdrop.pixel(at + p)), 255);
        EXPECT_EQ(shown.pixel(at + p), backdrop.pixel(at + p)) << p.x() << "," << p.y();
    }
    EXPECT_EQ(shown.pixel(at + QPoint(20, 20)), qRgb(254, 255, 255));
    EXPECT_EQ(shown.pixel(at + QPoint(2, 2)), qRgb(200, 30, 30));
}

TEST_F(ControlWindow, ALanguageSwitchChangesTextsAndFacesAndKeepsTheCarriedPath) {
    const QStringList ar = LanguageTexts(kArabicTexts);
    TLabel* status = Label("lblStatus");
    SetTag(status, -kTextDownloading);
    status->SetCaption(WithValue(LanguageTexts(kEnglishTexts)[kTextDownloading],
                                 QStringLiteral("data/maps/a.map")));

    control->secondlangBtnClick();
    EXPECT_EQ(control->Language(), kArabicTexts);
    EXPECT_EQ(control->Texts(), ar);
    EXPECT_EQ(status->Caption(),
              WithValue(ar[kTextDownloading], QStringLiteral("data/maps/a.map")));
    EXPECT_EQ(status->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(Label("fileProgress")->Caption(), ar[kTextFileProgress]);
    EXPECT_EQ(Label("totalProgress")->Caption(), ar[kTextTotalProgress]);
    EXPECT_TRUE(SamePicture(Button("StartBtn")->UpPict()->Graphic(),
                            Pack(skin::kSecondLanguageOffset + skin::kStartUp)));
    EXPECT_TRUE(SamePicture(Button("StartBtn2")->OverPict()->Graphic(),
                            Pack(skin::kSecondLanguageOffset + skin::kStart2Over)));
    EXPECT_TRUE(SamePicture(Button("FullCheckBtn")->DisPict()->Graphic(),
                            Pack(skin::kSecondLanguageOffset + skin::kFullCheckDisabled)));
    // Enabled buttons show their new enabled face (frame 0 of a strip).
    EXPECT_TRUE(SamePicture(Button("FullCheckBtn")->Picture()->Graphic(),
                            Pack(skin::kSecondLanguageOffset + skin::kFullCheckUp)));
    for (const char* name : {"StartBtn", "StartBtn2"})
        EXPECT_EQ(Button(name)->size(), QSize(200, 47)) << name;

    control->secondlangBtnClick();  // the language already shown: nothing changes
    EXPECT_EQ(status->Caption(),
              WithValue(ar[kTextDownloading], QStringLiteral("data/maps/a.map")));

    control->engBtnClick();
    EXPECT_EQ(control->Language(), kEnglishTexts);
    EXPECT_EQ(status->Caption(), QStringLiteral("Downloading data/maps/a.map"));
    EXPECT_EQ(status->layoutDirection(), Qt::LeftToRight);
    EXPECT_TRUE(SamePicture(Button("StartBtn")->UpPict()->Graphic(), Pack(skin::kStartUp)));

    SetTag(status, 0);  // a status the language code does not manage keeps its caption
    status->SetCaption(QStringLiteral("kept"));
    control->secondlangBtnClick();
    EXPECT_EQ(status->Caption(), QStringLiteral("kept"));
}

// Every button shows a press: the main buttons, whose pack gives them none, their up face a
// shade darker, in either language.
TEST_F(ControlWindow, TheMainButtonsHaveAPressedFaceOfTheirOwn) {
    for (const int language : {kEnglishTexts, kArabicTexts}) {
        if (language == kArabicTexts) control->secondlangBtnClick();
        for (const char* name : {"StartBtn", "StartBtn2", "FullCheckBtn"}) {
            const QImage up =
                Button(name)->UpPict()->Graphic().convertToFormat(QImage::Format_ARGB32);
            const QImage down =
                Button(name)->DownPict()->Graphic().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(down.size(), up.size()) << name;
            int darker = 0, opaque = 0;
            for (int y = 0; y < up.height(); y += 3)
                for (int x = 0; x < up.width(); x += 3) {
                    const QRgb u = up.pixel(x, y), d = down.pixel(x, y);
                    EXPECT_EQ(qAlpha(d), qAlpha(u));
                    if (qAlpha(u) < 255 || qGray(u) < 32) continue;  // black stays black
                    ++opaque;
                    darker += qGray(d) < qGray(u);
                }
            EXPECT_GT(opaque, 0) << name;
            EXPECT_EQ(darker, opaque) << name << " " << language;
        }
    }
}

// The two status lines start at the bar's left edge; the bar is tall enough to see at a glance.
TEST_F(ControlWindow, TheStatusLinesStartWhereTheBarDoes) {
    const QWidget* bar = control->Component<QWidget>(QStringLiteral("total_progress"));
    EXPECT_EQ(Label("lblStatus")->x(), bar->x());
    EXPECT_EQ(Label("downloadStatus")->x(), bar->x());
    EXPECT_GE(bar->height(), 8);
}

TEST_F(ControlWindow, AFullCheckDisablesTheButtonsUntilItsRunEnds) {
    control->FullCheckBtnClick();
    for (const char* name : {"StartBtn", "StartBtn2", "FullCheckBtn"})
        EXPECT_FALSE(Button(name)->Enabled()) << name;
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(Button("StartBtn")->Enabled());
    EXPECT_EQ(server.Requests().size(), 2u);  // one manifest per run
}

// Pictures of the window in both languages, during a download and after the run, as the
// backdrop and the control window compose them on screen.
TEST_F(ControlWindow, ScreenshotsInBothLanguagesDuringAndAfterAnUpdate) {
    QDir().mkpath(QStringLiteral(VALDMOOR_SCREENSHOTS));
    const auto save = [&](const char* name) {
        QImage screen(control->size(), QImage::Format_ARGB32_Premultiplied);
        screen.fill(Qt::transparent);
        QPainter painter(&screen);
        painter.drawImage(0, 0, Pack(skin::kBackground));
        painter.drawPixmap(0, 0, control->grab());
        painter.end();
        EXPECT_TRUE(screen.save(QStringLiteral(VALDMOOR_SCREENSHOTS "/%1.png").arg(name)));
        return screen;
    };
    save("launcher-english-after-update");
    control->secondlangBtnClick();
    save("launcher-arabic-after-update");
    control->engBtnClick();

    // A download under way, as the run's sink leaves the controls.
    for (const char* name : {"StartBtn", "StartBtn2", "FullCheckBtn"})
        Button(name)->SetEnabled(false);
    TLabel* status = Label("lblStatus");
    SetTag(status, -kTextDownloading);
    status->SetCaption(
        WithValue(control->Texts()[kTextDownloading], QStringLiteral("data/maps/valdmoor.map")));
    Label("downloadStatus")->show();
    Label("downloadStatus")->SetCaption(QStringLiteral("42 MB of 70 MB (60%)"));
    Label("speedStatus")->show();
    Label("speedStatus")->SetCaption(QStringLiteral("3.2 MB/s"));
    auto* total = control->Component<TALProgressBar>(QStringLiteral("total_progress"));
    total->SetMax(70);
    total->SetPosition(42);
    save("launcher-english-during-update");
    control->secondlangBtnClick();
    const QImage arabic = save("launcher-arabic-during-update");
    EXPECT_EQ(status->Caption(), WithValue(LanguageTexts(kArabicTexts)[kTextDownloading],
                                           QStringLiteral("data/maps/valdmoor.map")));
    EXPECT_FALSE(arabic.isNull());
}

// Where the launcher cannot place windows it shows the control window alone, painting the
// backdrop under the controls: the whole picture's shape, translucent, and dragged wherever
// the backdrop would have been.
class SingleControlWindow : public ControlWindow {
  protected:
    bool SingleWindow() const override { return true; }
};

TEST_F(SingleControlWindow, TheControlWindowTakesTheBackdropsShapeAndDrags) {
    EXPECT_TRUE(control->testAttribute(Qt::WA_TranslucentBackground));
    const QImage picture = Pack(skin::kBackground);
    const QRegion shape = control->mask();
    for (const QPoint p : {QPoint(5, 5), QPoint(546, 20), QPoint(300, 645), QPoint(1080, 690)})
        EXPECT_EQ(shape.contains(p), qAlpha(picture.pixel(p)) > 0) << p.x() << "," << p.y();
    EXPECT_TRUE(shape.contains(QPoint(34, 86)));
}

}  // namespace
}  // namespace valdmoor
