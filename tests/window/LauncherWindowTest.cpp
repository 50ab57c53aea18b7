#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <filesystem>

#include "LauncherSession.h"
#include "TempTree.h"
#include "platform/PngPackLayout.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points of the form, in window coordinates.
constexpr QPoint kCrest(64, 55);          // the backdrop's crest: outside every control
constexpr QPoint kStatusLabel(300, 645);  // lblStatus: a drag area of the control window
constexpr QPoint kStartBtn(742, 630);
constexpr QPoint kFullCheckBtn(125, 630);

std::string Lines(const fs::path& file) {
    return fs::exists(file) ? ReadFile(file) : std::string("<none>");
}

void ExpectTogether(LauncherSession& session, const LauncherForms& forms, const QPoint& topLeft) {
    const std::vector<XWindow> now = WithName(session.X().TopLevels(), "Valdmoor");
    ASSERT_EQ(now.size(), 2u) << ToString(now);
    for (const XWindow& window : now) {
        EXPECT_EQ(window.geometry.topLeft(), topLeft) << ToString(now);
        EXPECT_EQ(window.geometry.size(), forms.backdrop.geometry.size());
    }
}

class LauncherWindow : public ::testing::TestWithParam<bool> {};

// A player's first start on an empty client folder: the two windows appear as one, the client is
// brought up to date, and PLAY starts the game and closes the launcher.
TEST(LauncherWindowRun, AnEmptyClientIsUpdatedAndPlayStartsTheGame) {
    LauncherSession session;
    session.MakeGame();
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    // The large file on its way: its temporary file beside the target.
    LauncherSession::WaitUntil([&] { return session.Downloading(); }, 60s);
    session.Screenshot("launcher-during-update");

    // Two windows of the background's size at one top-left corner, the control window owned by
    // the backdrop and shaped to its controls.
    const QImage background = BackgroundPicture();
    ASSERT_FALSE(background.isNull());
    EXPECT_EQ(forms.backdrop.geometry.size(), background.size());
    EXPECT_EQ(forms.control.geometry, forms.backdrop.geometry);
    EXPECT_EQ(forms.control.transientFor, forms.backdrop.id);
    EXPECT_TRUE(forms.control.shaped);
    // Outside the control window's shape the screen belongs to the backdrop, which shows the
    // background picture there (opaque pixels as they are, with no compositing manager).
    const QPoint crest = OnScreen(forms.backdrop, kCrest);
    EXPECT_EQ(session.X().WindowAt(crest.x(), crest.y()), forms.backdrop.id);
    EXPECT_EQ(session.X().PixelAt(crest.x(), crest.y()), background.pixel(kCrest) | 0xff000000u);
    const QPoint start = OnScreen(forms.control, kStartBtn);
    EXPECT_EQ(session.X().WindowAt(start.x(), start.y()), forms.control.id);

    ASSERT_TRUE(LauncherSession::WaitUntil([&] { return session.ClientIsCurrent(); }, 120s))
        << session.LauncherLog() << session.ServiceLog();
    std::this_thread::sleep_for(300ms);  // the end steps after data.dat
    session.Screenshot("launcher-after-update");

    // PLAY is enabled now: it starts the client in the launcher's own current folder, and the
    // launcher ends.
    session.X().Click(start.x(), start.y());
    const fs::path started = session.Home() / "client-started";
    ASSERT_TRUE(LauncherSession::WaitUntil([&] { return fs::exists(started); }, 20s))
        << session.LauncherLog();
    EXPECT_EQ(Lines(started), session.StartFolder().string() + "\n0\n");
    ASSERT_TRUE(LauncherSession::WaitUntil([&] { return !session.Running(); }, 20s));
    EXPECT_EQ(session.ExitStatus(), 0);
}

// Dragging a status label moves the control window and with it the backdrop; dragging the
// backdrop outside the controls moves both again. With and without a window manager.
TEST_P(LauncherWindow, DraggingALabelOrTheBackdropMovesBothWindows) {
    LauncherSessionOptions options;
    options.windowManager = GetParam();
    LauncherSession session(options);
    session.MakeGame();
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    ASSERT_TRUE(LauncherSession::WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    const QPoint origin = forms.backdrop.geometry.topLeft();

    const QPoint label = OnScreen(forms.control, kStatusLabel);
    session.X().Drag(label.x(), label.y(), label.x() - 120, label.y() - 70);
    const QPoint moved = origin + QPoint(-120, -70);
    ASSERT_TRUE(LauncherSession::WaitUntil(
        [&] {
            const auto now = WithName(session.X().TopLevels(), "Valdmoor");
            return now.size() == 2 && now[0].geometry.topLeft() == moved &&
                   now[1].geometry.topLeft() == moved;
        },
        10s))
        << ToString(session.X().TopLevels());
    ExpectTogether(session, forms, moved);

    const QPoint crest = moved + kCrest;
    session.X().Drag(crest.x(), crest.y(), crest.x() + 200, crest.y() + 90);
    const QPoint movedAgain = moved + QPoint(200, 90);
    ASSERT_TRUE(LauncherSession::WaitUntil(
        [&] {
            const auto now = WithName(session.X().TopLevels(), "Valdmoor");
            return now.size() == 2 && now[0].geometry.topLeft() == movedAgain &&
                   now[1].geometry.topLeft() == movedAgain;
        },
        10s))
        << ToString(session.X().TopLevels());
    ExpectTogether(session, forms, movedAgain);
    session.Screenshot(GetParam() ? "launcher-dragged-window-manager" : "launcher-dragged");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, LauncherWindow, ::testing::Bool(),
                         [](const auto& info) {
                             return info.param ? "WindowManager" : "NoWindowManager";
                         });

// A quick check trusts a file whose timestamp is old; the full check hashes it and repairs it.
TEST(LauncherWindowRun, AFullCheckRepairsADamagedFile) {
    LauncherSession session;
    session.MakeGame();
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    ASSERT_TRUE(LauncherSession::WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    std::this_thread::sleep_for(300ms);

    const fs::path damaged = session.Client() / "data/maps/map7.dat";
    std::string bytes = ReadFile(damaged);
    bytes[10] = char(bytes[10] ^ 0x5a);
    WriteFile(damaged, bytes);
    ASSERT_FALSE(session.ClientIsCurrent());

    const QPoint fullCheck = OnScreen(forms.control, kFullCheckBtn);
    session.X().Click(fullCheck.x(), fullCheck.y());
    EXPECT_TRUE(LauncherSession::WaitUntil([&] { return session.ClientIsCurrent(); }, 60s))
        << session.LauncherLog() << session.ServiceLog();
    EXPECT_TRUE(session.Running());
}

// A pack that carries only the pictures the launcher asks for by number (its background and the
// main buttons' faces) brands and starts: the close button, the link buttons and the bars are
// the build's own pictures.
TEST(LauncherWindowRun, APackWithOnlyTheDocumentedIdsBrandsAndStarts) {
    LauncherSession session;
    session.MakeGame();
    std::vector<std::pair<std::int32_t, QByteArray>> pictures;
    std::vector<std::int32_t> ids{-1};
    for (std::int32_t id = 50; id <= 58; ++id) ids.insert(ids.end(), {id, id + 100});
    for (const std::int32_t id : ids) {
        QFile file(QStringLiteral(VALDMOOR_SKIN_PICTURES "/img%1.png").arg(id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << id;
        pictures.emplace_back(id, file.readAll());
    }
    const fs::path pack = session.Home() / "documented.pack";
    WriteFile(pack, SealPngPack(PngPackPayload(pictures)).toStdString());
    session.Brand(session.Installed(), "news.html", {}, {"--pack", pack.string()});

    session.Start();
    const LauncherForms forms = session.WaitForForms();
    ASSERT_TRUE(LauncherSession::WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    session.Screenshot("launcher-documented-pack");
    // The close button at 1014,46 shows the build's own picture where it is opaque.
    const QImage close = QImage(QStringLiteral(VALDMOOR_SKIN_PICTURES "/img1000.png"))
                             .convertToFormat(QImage::Format_ARGB32);
    const QImage shown = session.X().Grab(forms.control.geometry.x() + 1014,
                                          forms.control.geometry.y() + 46, 28, 28);
    int opaque = 0, differing = 0;
    for (int y = 0; y < close.height(); ++y)
        for (int x = 0; x < close.width(); ++x) {
            const QRgb want = close.pixel(x, y);
            if (qAlpha(want) != 255) continue;
            ++opaque;
            const QRgb got = shown.pixel(x, y);
            if (std::abs(qRed(want) - qRed(got)) + std::abs(qGreen(want) - qGreen(got)) +
                    std::abs(qBlue(want) - qBlue(got)) >
                24)
                ++differing;
        }
    EXPECT_GT(opaque, 100);
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(session.Running());
}

}  // namespace
}  // namespace valdmoor::test
