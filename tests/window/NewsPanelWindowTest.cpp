// The news panel as a player meets it: a loopback news page appears in the window once loaded,
// over the skin's dark colour and never a white sheet; the links the player clicks leave for the
// player's browser or mail program (a stand-in xdg-open first on PATH), a link to a new window
// included, while a file: link and everything the page's scripts do on their own reach nothing.
// An empty news address shows no panel at all.

#include <gtest/gtest.h>

#include <filesystem>

#include "LauncherSession.h"
#include "TempTree.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr QPoint kPanel(34, 86);  // the news panel's top-left corner in the window
constexpr QSize kPanelSize(1024, 504);
constexpr QRgb kLinkColour = 0xff10e030;
constexpr QRgb kUnpainted = 0xff121222;  // the skin's night sky, what the panel shows first

// Five blocks at known places of the page: an http link, a file: link, a button that opens a
// window, a target="_blank" link and a mailto: link. Right after load its scripts open a window
// from a timer and move the page 50 times, each time fetching tick.txt?n=N so that the server
// sees how far they got.
std::string NewsPage(const std::string& base) {
    return "<!doctype html><html><head><meta charset='utf-8'><style>"
           "body{margin:0;background:#202848}"
           "a,button{position:absolute;left:0;width:300px;height:80px;border:0;display:block}"
           "#web{top:0;background:#10e030}#file{top:100px;background:#e03010}"
           "#open{top:200px;background:#3010e0}#blank{top:300px;background:#e0e010}"
           "#mail{top:400px;background:#10e0e0}</style></head><body>"
           "<a id='web' href='" +
           base +
           "patch-notes.html'></a>"
           "<a id='file' href='file:///etc/hostname'></a>"
           "<button id='open' onclick=\"window.open('" +
           base +
           "popup.html')\"></button>"
           "<a id='blank' target='_blank' href='" +
           base +
           "event.html'></a>"
           "<a id='mail' href='mailto:support@example.org'></a>"
           "<script>addEventListener('load', () => {"
           "setTimeout(() => window.open('" +
           base +
           "timer.html'), 50);"
           "let n = 0; const t = setInterval(() => {"
           "fetch('/tick.txt?n=' + n); location.href = '" +
           base +
           "scripted.html?n=' + n; if (++n == 50) clearInterval(t); }, 10);"
           "});</script>"
           "</body></html>";
}

bool NearWhite(QRgb pixel) {
    return qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235;
}

// Samples points of the panel until the page's link shows, and tells whether any sample was
// near white on the way (the panel's first frame before the page has painted). The first time
// the panel shows its unpainted colour, the screen is saved as launcher-news-first-frame.
bool FlashedWhiteUntilThePageShowed(LauncherSession& session, const XWindow& control, QPoint web,
                                    std::chrono::milliseconds timeout) {
    XSession& x = session.X();
    const QPoint samples[] = {OnScreen(control, kPanel + QPoint(600, 60)),
                              OnScreen(control, kPanel + QPoint(900, 300)),
                              OnScreen(control, kPanel + QPoint(500, 480))};
    bool white = false, unpaintedSaved = false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (x.PixelAt(web.x(), web.y()) != kLinkColour) {
        if (std::chrono::steady_clock::now() > end) throw std::runtime_error("no news page");
        for (const QPoint& p : samples) {
            const QRgb pixel = x.PixelAt(p.x(), p.y());
            white = white || NearWhite(pixel);
            if (!unpaintedSaved && p == samples[1] && pixel == kUnpainted) {
                session.Screenshot("launcher-news-first-frame");
                unpaintedSaved = true;
            }
        }
    }
    return white;
}

TEST(NewsPanelWindow, TheNewsPageAppearsWithoutAWhiteFlashAndOnlyThePlayersLinksLeave) {
    LauncherSessionOptions options;
    options.browserStandIn = true;
    LauncherSession session(options);
    session.MakeGame();
    WriteFile(session.Service() / "news.html", NewsPage(session.BaseUrl()));
    WriteFile(session.Service() / "tick.txt", "tick\n");
    session.Start();
    const LauncherForms forms = session.WaitForForms();

    const auto at = [&](QPoint local) { return OnScreen(forms.control, kPanel + local); };
    const QPoint web = at({150, 40}), file = at({150, 140}), open = at({150, 240});
    const QPoint blank = at({150, 340}), mail = at({150, 440});
    EXPECT_FALSE(FlashedWhiteUntilThePageShowed(session, forms.control, web, 60s))
        << session.LauncherLog();
    ASSERT_TRUE(WaitUntil(
        [&] { return session.ServiceLog().find("/tick.txt?n=49") != std::string::npos; }, 30s))
        << session.ServiceLog();
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    session.Screenshot("launcher-news-panel");
    // The page's own window and its 50 moves reached nothing; the panel stays on the page.
    EXPECT_EQ(session.Opened(), "");
    EXPECT_EQ(session.X().PixelAt(web.x(), web.y()), kLinkColour);

    std::string expected;
    const auto clicked = [&](QPoint where, const std::string& address) {
        session.X().Click(where.x(), where.y());
        expected += address + "\n";
        return WaitUntil([&] { return session.Opened() == expected; }, 20s);
    };
    EXPECT_TRUE(clicked(web, session.BaseUrl() + "patch-notes.html")) << session.Opened();
    EXPECT_TRUE(clicked(open, session.BaseUrl() + "popup.html")) << session.Opened();
    EXPECT_TRUE(clicked(blank, session.BaseUrl() + "event.html")) << session.Opened();
    EXPECT_TRUE(clicked(mail, "mailto:support@example.org")) << session.Opened();
    // Clicks are handled in order: once the next link's address has arrived, one for the file:
    // link would have arrived before it.
    session.X().Click(file.x(), file.y());
    EXPECT_TRUE(clicked(web, session.BaseUrl() + "patch-notes.html")) << session.Opened();
    session.Screenshot("launcher-news-after-clicks");

    // No window of the page's own, no box: the launcher's two windows are all there is.
    EXPECT_EQ(WithName(session.X().TopLevels(), "Valdmoor").size(), 2u);
    EXPECT_TRUE(WithName(session.X().TopLevels(), "NewWindow2").empty());
    EXPECT_EQ(session.X().PixelAt(web.x(), web.y()), kLinkColour);
    EXPECT_TRUE(session.Running());
}

// quillmark --news "" is no news page: the panel's place shows the background picture, not a
// blank sheet, for the whole run.
TEST(NewsPanelWindow, AnEmptyNewsAddressShowsNoPanel) {
    LauncherSession session;
    session.MakeGame();
    session.Brand(session.Installed(), "");
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    session.Screenshot("launcher-no-news-page");

    const QImage background = BackgroundPicture();
    const QImage shown = session.X().Grab(forms.control.geometry.x() + kPanel.x(),
                                          forms.control.geometry.y() + kPanel.y(),
                                          kPanelSize.width(), kPanelSize.height());
    int differing = 0;
    for (int y = 0; y < kPanelSize.height(); y += 8)
        for (int x = 0; x < kPanelSize.width(); x += 8) {
            const QRgb want = background.pixel(kPanel.x() + x, kPanel.y() + y);
            const QRgb got = shown.pixel(x, y);
            if (std::abs(qRed(want) - qRed(got)) + std::abs(qGreen(want) - qGreen(got)) +
                    std::abs(qBlue(want) - qBlue(got)) >
                24)
                ++differing;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(session.Running());
}

}  // namespace
}  // namespace valdmoor::test
