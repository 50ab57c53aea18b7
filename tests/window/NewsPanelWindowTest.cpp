// The news panel as a player meets it: a loopback news page appears in the window once loaded;
// its links leave for the player's browser (a stand-in xdg-open first on PATH), a file: link
// does not, and a window the page opens after loading is answered by the "NewWindow2" box.

#include <gtest/gtest.h>

#include <filesystem>

#include "LauncherSession.h"
#include "TempTree.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr QPoint kPanel(34, 86);  // the news panel's top-left corner in the window
constexpr QRgb kLinkColour = 0xff10e030;

// Three blocks at known places of the page: an http link, a file: link and a button that opens
// a window.
std::string NewsPage(const std::string& base) {
    return "<!doctype html><html><head><meta charset='utf-8'><style>"
           "body{margin:0;background:#202848}"
           "a,button{position:absolute;left:0;width:300px;height:80px;border:0;display:block}"
           "#web{top:0;background:#10e030}#file{top:120px;background:#e03010}"
           "#open{top:240px;background:#3010e0}</style></head><body>"
           "<a id='web' href='" +
           base +
           "patch-notes.html'></a>"
           "<a id='file' href='file:///etc/hostname'></a>"
           "<button id='open' onclick=\"window.open('" +
           base +
           "popup.html')\"></button>"
           "</body></html>";
}

TEST(NewsPanelWindow, TheNewsPageAppearsAndItsLinksLeaveForTheBrowser) {
    LauncherSessionOptions options;
    options.browserStandIn = true;
    LauncherSession session(options);
    session.MakeGame();
    WriteFile(session.Service() / "news.html", NewsPage(session.BaseUrl()));
    session.Start();
    const LauncherForms forms = session.WaitForForms();

    const auto at = [&](QPoint local) { return OnScreen(forms.control, kPanel + local); };
    const QPoint web = at({150, 40}), file = at({150, 160}), open = at({150, 280});
    ASSERT_TRUE(LauncherSession::WaitUntil(
        [&] { return session.X().PixelAt(web.x(), web.y()) == kLinkColour; }, 60s))
        << session.LauncherLog();
    ASSERT_TRUE(LauncherSession::WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    session.Screenshot("launcher-news-panel");

    session.X().Click(web.x(), web.y());
    EXPECT_TRUE(LauncherSession::WaitUntil(
        [&] { return session.Opened() == session.BaseUrl() + "patch-notes.html\n"; }, 20s))
        << session.Opened();
    // The panel stays on the news page.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(session.X().PixelAt(web.x(), web.y()), kLinkColour);

    session.X().Click(file.x(), file.y());
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(session.Opened(), session.BaseUrl() + "patch-notes.html\n");

    session.X().Click(open.x(), open.y());
    const std::vector<XWindow> boxes = session.X().WaitFor(
        [](const std::vector<XWindow>& all) { return !WithName(all, "NewWindow2").empty(); }, 20s,
        "the NewWindow2 box");
    session.Screenshot("launcher-news-new-window-box");
    // No window of the page's own: the box is the only new one.
    EXPECT_EQ(WithName(boxes, "Valdmoor").size(), 2u) << ToString(boxes);
    session.X().Dismiss("NewWindow2", kKeyReturn, 15s);
    EXPECT_EQ(session.Opened(), session.BaseUrl() + "patch-notes.html\n");
    EXPECT_TRUE(session.Running());
}

}  // namespace
}  // namespace valdmoor::test
