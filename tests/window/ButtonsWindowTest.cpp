// The window's other buttons and start-up paths as a player meets them: closing during a
// download, the links to the web site, minimising, the taskbar progress on the session bus, and
// a data.dat that cannot be read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "LauncherSession.h"
#include "TempTree.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr QPoint kCloseBtn(1028, 60);
constexpr QPoint kMinBtn(994, 60);

TEST(ButtonsWindow, CloseDuringADownloadEndsTheLauncherAtOnceAndLeavesNoHalfFile) {
    LauncherSession session;
    session.MakeGame(160u << 20);
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    ASSERT_TRUE(WaitUntil([&] { return session.Downloading(); }, 60s));
    const QPoint close = OnScreen(forms.control, kCloseBtn);
    session.X().Click(close.x(), close.y());
    ASSERT_TRUE(WaitUntil([&] { return !session.Running(); }, 10s));
    EXPECT_EQ(session.ExitStatus(), 0);
    // What was being written stays beside its target; the target is never half written.
    EXPECT_FALSE(fs::exists(session.Client() / "data/world.pak"));
    EXPECT_FALSE(fs::exists(session.Client() / "bin/data.dat"));
}

TEST(ButtonsWindow, TheLinksOpenTheWebSiteInTheBrowser) {
    LauncherSessionOptions options;
    options.browserStandIn = true;
    LauncherSession session(options);
    session.MakeGame();
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    struct Link {
        QPoint at;
        std::string address;
    };
    const Link links[] = {
        {{155, 60}, VALDMOOR_SITE_ROOT},
        {{279, 60}, VALDMOOR_SITE_ROOT "account/"},
        {{406, 60}, VALDMOOR_SITE_ROOT "discord/"},
        {{523, 60}, VALDMOOR_SITE_ROOT "donate/"},
    };
    std::string expected;
    for (const Link& link : links) {
        const QPoint at = OnScreen(forms.control, link.at);
        session.X().Click(at.x(), at.y());
        expected += link.address + "\n";
        EXPECT_TRUE(WaitUntil([&] { return session.Opened() == expected; }, 20s))
            << session.Opened();
    }
}

// Under a window manager the launcher's window (one there, which holds the backdrop and the
// controls) goes to the taskbar.
TEST(ButtonsWindow, MinimiseTakesBothWindowsAway) {
    LauncherSessionOptions options;
    options.windowManager = true;
    LauncherSession session(options);
    session.MakeGame();
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    const QPoint minimise = OnScreen(forms.control, kMinBtn);
    session.X().Click(minimise.x(), minimise.y());
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const XWindow& w : WithName(session.X().TopLevels(), "Valdmoor"))
                if (w.mapState == XCB_MAP_STATE_VIEWABLE) return false;
            return true;
        },
        10s))
        << ToString(session.X().TopLevels());
    EXPECT_TRUE(session.Running());
}

// With a session bus the run shows its progress on the taskbar through the launcher-entry
// signal, and takes it away at its end.
TEST(ButtonsWindow, TheRunShowsItsProgressOnTheTaskbar) {
    TempTree busFolder;
    const std::string address = "unix:path=" + (busFolder.Path() / "bus").string();
    ChildProcess bus({"dbus-daemon", "--session", "--nofork", "--address=" + address},
                     busFolder.Path() / "daemon.log");
    const fs::path received = busFolder.Path() / "received.log";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(busFolder.Path() / "bus"); }, 10s));
    ChildProcess monitor({"dbus-monitor", "--address", address,
                          "type='signal',interface='com.canonical.Unity.LauncherEntry'"},
                         received);
    ASSERT_TRUE(
        WaitUntil([&] { return ReadLog(received).find("NameAcquired") != std::string::npos; }, 10s))
        << ReadLog(received);

    LauncherSession session;
    session.MakeGame();
    session.Start({"DBUS_SESSION_BUS_ADDRESS=" + address});
    session.WaitForForms();
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string log = ReadLog(received);
            const std::size_t shown = log.find("boolean true");
            return shown != std::string::npos &&
                   log.find("boolean false", shown) != std::string::npos;
        },
        20s))
        << ReadLog(received);
    const std::string log = ReadLog(received);
    EXPECT_NE(log.find("application://valdmoor-launcher.desktop"), std::string::npos);
    EXPECT_NE(log.find("double 1"), std::string::npos) << log;
}

// A data.dat that cannot be opened is reported; the launcher goes on without a stored
// timestamp, so it checks every file, and brings the client up to date.
TEST(ButtonsWindow, AnUnreadableDataDatIsReportedAndTheLauncherGoesOn) {
    LauncherSession session;
    session.MakeGame();
    fs::create_directories(session.Client() / "bin/data.dat");  // a folder, not a file
    session.Start();
    // The standard error box, captioned like the windows but smaller, before the windows show.
    const auto isBox = [](const XWindow& w) {
        return w.name == "Valdmoor" && w.geometry.width() < 1000 &&
               w.mapState == XCB_MAP_STATE_VIEWABLE;
    };
    const std::vector<XWindow> shown = session.X().WaitFor(
        [&](const std::vector<XWindow>& all) { return std::any_of(all.begin(), all.end(), isBox); },
        30s, "the error box");
    session.Screenshot("launcher-unreadable-data-dat");
    session.X().Dismiss(std::find_if(shown.begin(), shown.end(), isBox)->id, kKeyReturn, 15s);
    session.WaitForForms();
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(session.Client() / "data/world.pak"); }, 60s));
    EXPECT_TRUE(session.Running());
}

}  // namespace
}  // namespace valdmoor::test
