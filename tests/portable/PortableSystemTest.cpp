// The portable launcher file on a system without Qt: a minimal Debian root made by
// scripts/test-portable.sh (X client libraries, GL, fontconfig and a font, nothing else), which
// the launcher runs in through chroot, on an Xvfb of the host. Branded by quillmark, it updates
// a client from a loopback service, paints both windows, shows the news page, starts the
// stand-in client from PLAY, and replaces itself with a newly branded portable file.
// PORTABLE_TEST_ROOT names the root, PORTABLE_TEST_SUITE its Debian release, PORTABLE_TEST_FILE
// the portable file; TMPDIR must lie inside the root.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "LauncherSession.h"
#include "RunProgram.h"
#include "TempTree.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr QPoint kPanel(34, 86);  // the news panel's top-left corner in the window
constexpr QPoint kStartBtn(742, 630);
constexpr QRgb kNewsColour = 0xff10e030;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Shown(const fs::path& build) {
    return RunProgram({VALDMOOR_QUILLMARK_BINARY, "--show", build.string()}).out;
}

int Count(const std::string& log, const std::string& what) {
    int n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

TEST(PortableSystem, UpdatesShowsNewsStartsTheClientAndReplacesItself) {
    const fs::path root = Variable("PORTABLE_TEST_ROOT"), portable = Variable("PORTABLE_TEST_FILE");
    ASSERT_FALSE(root.empty() || portable.empty()) << "run through scripts/test-portable.sh";
    const std::string suite = Variable("PORTABLE_TEST_SUITE");
    LauncherSessionOptions options;
    options.chroot = root;
    LauncherSession session(options);
    session.MakeGame();
    WriteFile(session.Service() / "news.html",
              "<!doctype html><html><body style='margin:0;background:#10e030'><h1 "
              "style='margin:200px 0 0 40px;font:bold 40px sans-serif'>Valdmoor news</h1>"
              "</body></html>");
    session.Brand(session.Installed(), "news.html", portable);
    session.Start();
    LauncherForms forms;
    try {
        forms = session.WaitForForms(60s);
    } catch (const std::exception& failure) {
        FAIL() << failure.what() << "\n" << session.LauncherLog();
    }
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s))
        << session.LauncherLog() << session.ServiceLog();
    const QPoint news = OnScreen(forms.control, kPanel + QPoint(150, 40));
    ASSERT_TRUE(
        WaitUntil([&] { return session.X().PixelAt(news.x(), news.y()) == kNewsColour; }, 60s))
        << session.LauncherLog();
    // PLAY is enabled once the run's end steps are done.
    const QPoint start = OnScreen(forms.control, kStartBtn);
    const QRgb disabled = session.X().PixelAt(start.x(), start.y());
    ASSERT_TRUE(
        WaitUntil([&] { return session.X().PixelAt(start.x(), start.y()) != disabled; }, 20s));
    const QRgb enabled = session.X().PixelAt(start.x(), start.y());
    session.Screenshot("portable-" + suite + "-after-update");

    session.X().Click(start.x(), start.y());
    const fs::path started = session.Home() / "client-started";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(started); }, 20s)) << session.LauncherLog();
    ASSERT_TRUE(WaitUntil([&] { return !session.Running(); }, 20s));
    EXPECT_EQ(session.ExitStatus(), 0);

    // A newly branded portable file published as the self entry replaces the installed one.
    session.Brand(session.Game() / "valdmoor-launcher", "news-2.html", portable);
    WriteFile(session.Service() / "news-2.html",
              "<!doctype html><html><body style='margin:0;background:#3010e0'></body></html>");
    session.Publish({"--self", "valdmoor-launcher"});
    const std::string newBranding = Shown(session.Game() / "valdmoor-launcher");
    ASSERT_NE(Shown(session.Installed()), newBranding);
    session.Start();
    ASSERT_TRUE(WaitUntil([&] { return !session.Running(); }, 60s)) << session.LauncherLog();
    ASSERT_TRUE(WaitUntil([&] { return Shown(session.Installed()) == newBranding; }, 30s));
    const std::vector<XWindow> windows = session.X().WaitFor(
        [](const std::vector<XWindow>& all) { return WithName(all, "Valdmoor").size() == 2; }, 60s,
        "the new build's windows");
    ASSERT_TRUE(
        WaitUntil([&] { return Count(session.ServiceLog(), "GET /news-2.html") >= 1; }, 60s))
        << session.ServiceLog();
    const XWindow control = WithName(windows, "Valdmoor")[0].transientFor
                                ? WithName(windows, "Valdmoor")[0]
                                : WithName(windows, "Valdmoor")[1];
    const QPoint news2 = OnScreen(control, kPanel + QPoint(150, 40));
    EXPECT_TRUE(
        WaitUntil([&] { return session.X().PixelAt(news2.x(), news2.y()) == 0xff3010e0; }, 60s));
    // The new build's run ends with nothing to fetch: PLAY becomes usable again.
    const QPoint start2 = OnScreen(control, kStartBtn);
    EXPECT_TRUE(
        WaitUntil([&] { return session.X().PixelAt(start2.x(), start2.y()) == enabled; }, 60s));
    session.Screenshot("portable-" + suite + "-after-self-update");
    EXPECT_EQ(Count(session.ServiceLog(), "GET /valdmoor-launcher.bz2"), 1);
    EXPECT_FALSE(fs::exists(session.Client() / "update.sh"));
    EXPECT_TRUE(session.ClientIsCurrent());
    // One runtime in the cache: the new file carries the same one.
    int runtimes = 0;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(session.Home() / ".cache/valdmoor"))
        if (entry.is_directory() && entry.path().filename().string().rfind("runtime-", 0) == 0)
            ++runtimes;
    EXPECT_EQ(runtimes, 1);
}

// Inside a chroot the kernel gives an ordinary user no user namespaces, so the web engine's
// sandbox cannot start there: the launcher says so on stderr and leaves the news panel out,
// unless the build was branded to show the page without the sandbox.
TEST(PortableSystem, WithoutTheSandboxTheNewsPanelIsShownOnlyWhereTheBuildAllowsIt) {
    const fs::path root = Variable("PORTABLE_TEST_ROOT"), portable = Variable("PORTABLE_TEST_FILE");
    ASSERT_FALSE(root.empty() || portable.empty()) << "run through scripts/test-portable.sh";
    const std::string suite = Variable("PORTABLE_TEST_SUITE");
    LauncherSessionOptions options;
    options.chroot = root;
    options.chrootUser = "65534:65534";
    LauncherSession session(options);
    session.MakeGame(1 << 20);
    WriteFile(session.Service() / "news.html",
              "<!doctype html><html><body style='margin:0;background:#10e030'></body></html>");
    session.Brand(session.Installed(), "news.html", portable);
    fs::permissions(session.Client().parent_path(), fs::perms(0755));
    // The X server's cookie, for the launcher's user.
    for (const std::string& variable : session.X().Environment()) {
        if (variable.rfind("XAUTHORITY=", 0) != 0) continue;
        const fs::path cookie = variable.substr(variable.find('=') + 1);
        fs::permissions(cookie.parent_path(), fs::perms(0755));
        fs::permissions(cookie, fs::perms(0644));
    }
    for (const fs::path& folder : {session.Client(), session.Home(), session.StartFolder()})
        ASSERT_EQ(RunProgram({"/bin/chown", "-R", options.chrootUser, folder.string()}).exitStatus,
                  0);

    const auto newsShown = [&](const LauncherForms& forms) {
        const QPoint news = OnScreen(forms.control, kPanel + QPoint(150, 40));
        return session.X().PixelAt(news.x(), news.y()) == kNewsColour;
    };
    session.Start();
    LauncherForms forms;
    try {
        forms = session.WaitForForms(60s);
    } catch (const std::exception& failure) {
        FAIL() << failure.what() << "\n" << session.LauncherLog();
    }
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s))
        << session.LauncherLog();
    const QPoint start = OnScreen(forms.control, kStartBtn);
    const QRgb disabled = session.X().PixelAt(start.x(), start.y());
    ASSERT_TRUE(
        WaitUntil([&] { return session.X().PixelAt(start.x(), start.y()) != disabled; }, 20s));
    session.Screenshot("portable-" + suite + "-no-sandbox-panel-hidden");
    EXPECT_FALSE(newsShown(forms));
    EXPECT_EQ(Count(session.ServiceLog(), "GET /news.html"), 0);
    EXPECT_EQ(Count(session.LauncherLog(), "sandbox cannot start here"), 1)
        << session.LauncherLog();
    EXPECT_EQ(Count(session.LauncherLog(), "news panel stays hidden"), 1);

    session.Brand(session.Installed(), "news.html", portable, {"--news-without-sandbox"});
    ASSERT_EQ(
        RunProgram({"/bin/chown", options.chrootUser, session.Installed().string()}).exitStatus, 0);
    session.Start();
    forms = session.WaitForForms(60s);
    EXPECT_TRUE(WaitUntil([&] { return newsShown(forms); }, 60s)) << session.LauncherLog();
    session.Screenshot("portable-" + suite + "-no-sandbox-page-allowed");
    EXPECT_EQ(Count(session.LauncherLog(), "shown without it, as this build allows"), 1)
        << session.LauncherLog();
}

// The same file for an ordinary user where the kernel allows user namespaces (the host, through
// chroot to its own root, which keeps them): the web engine's renderers run sandboxed, in user
// namespaces of their own, and the launcher says nothing about it.
TEST(PortableSystem, WhereTheKernelAllowsItTheSandboxStaysOnForAnOrdinaryUser) {
    const fs::path root = Variable("PORTABLE_TEST_ROOT"), portable = Variable("PORTABLE_TEST_FILE");
    ASSERT_FALSE(root.empty() || portable.empty()) << "run through scripts/test-portable.sh";
    if (root != "/") GTEST_SKIP() << "a chroot has no user namespaces";
    LauncherSessionOptions options;
    options.chroot = root;
    options.chrootUser = "65534:65534";
    LauncherSession session(options);
    session.MakeGame(1 << 20);
    WriteFile(session.Service() / "news.html",
              "<!doctype html><html><body style='margin:0;background:#10e030'></body></html>");
    session.Brand(session.Installed(), "news.html", portable);
    fs::permissions(session.Client().parent_path(), fs::perms(0755));
    for (const std::string& variable : session.X().Environment()) {
        if (variable.rfind("XAUTHORITY=", 0) != 0) continue;
        const fs::path cookie = variable.substr(variable.find('=') + 1);
        fs::permissions(cookie.parent_path(), fs::perms(0755));
        fs::permissions(cookie, fs::perms(0644));
    }
    for (const fs::path& folder : {session.Client(), session.Home(), session.StartFolder()})
        ASSERT_EQ(RunProgram({"/bin/chown", "-R", options.chrootUser, folder.string()}).exitStatus,
                  0);
    session.Start();
    const LauncherForms forms = session.WaitForForms(60s);
    const QPoint news = OnScreen(forms.control, kPanel + QPoint(150, 40));
    ASSERT_TRUE(
        WaitUntil([&] { return session.X().PixelAt(news.x(), news.y()) == kNewsColour; }, 60s))
        << session.LauncherLog();
    EXPECT_EQ(Count(session.LauncherLog(), "sandbox cannot start"), 0) << session.LauncherLog();
    EXPECT_EQ(Count(session.LauncherLog(), "no-sandbox"), 0);
    // A renderer of the runtime's web engine, in a user namespace that is not ours.
    const std::string ours = fs::read_symlink("/proc/self/ns/user").string();
    const std::string runtime = (session.Home() / ".cache/valdmoor").string();
    int sandboxed = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        const std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
        if (error || exe.rfind(runtime, 0) != 0 ||
            exe.find("QtWebEngineProcess") == std::string::npos)
            continue;
        const std::string ns = fs::read_symlink(entry.path() / "ns/user", error).string();
        if (!error && ns != ours) ++sandboxed;
    }
    EXPECT_GT(sandboxed, 0);
    session.Screenshot("portable-host-sandboxed");
}

}  // namespace
}  // namespace valdmoor::test
