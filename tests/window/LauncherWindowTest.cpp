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

// True when every window of the launcher is at topLeft (with the size of the forms).
bool AllAt(LauncherSession& session, const LauncherForms& forms, const QPoint& topLeft) {
    const std::vector<XWindow> now = WithName(session.X().TopLevels(), "Valdmoor");
    if (now.size() != (forms.OneWindow() ? 1u : 2u)) return false;
    for (const XWindow& window : now)
        if (window.geometry.topLeft() != topLeft ||
            window.geometry.size() != forms.backdrop.geometry.size())
            return false;
    return true;
}

void ExpectTogether(LauncherSession& session, const LauncherForms& forms, const QPoint& topLeft) {
    EXPECT_TRUE(WaitUntil([&] { return AllAt(session, forms, topLeft); }, 10s))
        << "wanted at " << topLeft.x() << "," << topLeft.y() << ":"
        << ToString(session.X().TopLevels());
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
    WaitUntil([&] { return session.Downloading(); }, 60s);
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

    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s))
        << session.LauncherLog() << session.ServiceLog();
    ASSERT_TRUE(WaitUntilPlayOffered(session, forms.control)) << session.LauncherLog();
    session.Screenshot("launcher-after-update");

    // PLAY is enabled now: it starts the client in the launcher's own current folder, and the
    // launcher ends.
    session.X().Click(start.x(), start.y());
    const fs::path started = session.Home() / "client-started";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(started); }, 20s)) << session.LauncherLog();
    EXPECT_EQ(Lines(started), session.StartFolder().string() + "\n0\n");
    ASSERT_TRUE(WaitUntil([&] { return !session.Running(); }, 20s));
    EXPECT_EQ(session.ExitStatus(), 0);
}

// Dragging a status label moves the control window and with it the backdrop; dragging the
// backdrop outside the controls moves both again. With and without a window manager (under one
// the launcher is one window, which either drag moves whole).
TEST_P(LauncherWindow, DraggingALabelOrTheBackdropMovesBothWindows) {
    LauncherSessionOptions options;
    options.windowManager = GetParam();
    LauncherSession session(options);
    session.MakeGame();
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    EXPECT_EQ(forms.OneWindow(), GetParam());
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    const QPoint origin = forms.backdrop.geometry.topLeft();

    const QPoint label = OnScreen(forms.control, kStatusLabel);
    session.X().Drag(label.x(), label.y(), label.x() - 120, label.y() - 70);
    const QPoint moved = origin + QPoint(-120, -70);
    ExpectTogether(session, forms, moved);

    const QPoint crest = moved + kCrest;
    session.X().Drag(crest.x(), crest.y(), crest.x() + 200, crest.y() + 90);
    const QPoint movedAgain = moved + QPoint(200, 90);
    ExpectTogether(session, forms, movedAgain);
    session.Screenshot(GetParam() ? "launcher-dragged-window-manager" : "launcher-dragged");
}

// Where two windows remain (no window manager), a move that another program makes of either
// window (xdotool windowmove) takes the other along, whichever window was dragged before: a
// drag of a status label leaves the drag flag set, and the backdrop's next move must not be
// taken for the echo of the control window's.
TEST(LauncherWindowRun, AMoveFromOutsideAfterADragMovesBothWindows) {
    LauncherSession session;
    session.MakeGame(1u << 20);
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    ASSERT_FALSE(forms.OneWindow());
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    QPoint at = forms.backdrop.geometry.topLeft();

    struct Step {
        const char* drag;   // what is dragged first: the status label or the backdrop's crest
        bool moveBackdrop;  // then moved from outside: the backdrop, else the control window
    };
    const Step steps[] = {{"label", true}, {"label", false}, {"crest", false}, {"crest", true}};
    int n = 0;
    for (const Step& step : steps) {
        ++n;
        const QPoint from = at + (std::string(step.drag) == "label" ? kStatusLabel : kCrest);
        session.X().Drag(from.x(), from.y(), from.x() + 30, from.y() + 20);
        at += QPoint(30, 20);
        ExpectTogether(session, forms, at);
        at += QPoint(n % 2 == 0 ? 41 : -53, n % 2 == 0 ? -17 : 29);
        const XWindow& moved = step.moveBackdrop ? forms.backdrop : forms.control;
        session.X().MoveWindow(moved.id, at.x(), at.y());
        ExpectTogether(session, forms, at);
        if (HasFailure()) {
            ADD_FAILURE() << "after a drag of the " << step.drag << " and a move of the "
                          << (step.moveBackdrop ? "backdrop" : "control window");
            break;
        }
    }
    session.Screenshot("launcher-moved-from-outside");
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
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    ASSERT_TRUE(WaitUntilPlayOffered(session, forms.control)) << session.LauncherLog();

    const fs::path damaged = session.Client() / "data/maps/map7.dat";
    std::string bytes = ReadFile(damaged);
    bytes[10] = char(bytes[10] ^ 0x5a);
    WriteFile(damaged, bytes);
    ASSERT_FALSE(session.ClientIsCurrent());

    const QPoint fullCheck = OnScreen(forms.control, kFullCheckBtn);
    session.X().Click(fullCheck.x(), fullCheck.y());
    EXPECT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 60s))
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
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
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
