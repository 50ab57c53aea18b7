// The news panel with the real web engine in a real X server, against the loopback news site.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <functional>

#include "PanelFixture.h"
#include "launcher/news/NewsPopup.h"

namespace valdmoor::test {
namespace {

using NewsPanelTest = PanelFixture;

TEST_F(NewsPanelTest, StaysHiddenUntilTheNewsPageCompletesThenShowsAndSignalsOnce) {
    MakePanel();
    QSignalSpy complete(panel.get(), &TNewsPanel::DocumentComplete);
    EXPECT_EQ(panel->geometry(), kPanelBounds);
    EXPECT_EQ(panel->parentWidget(), &window);

    panel->Navigate(site.Url("index.php?slow=1"));
    ASSERT_TRUE(WaitUntil([&] { return site.SlowImageRequested(); })) << site.Log();
    Pause(200);  // time for the rest of the page; the image holds its load open
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(panel->PageLoaded());
    EXPECT_EQ(complete.count(), 0);

    site.ReleaseSlowImage();
    ASSERT_TRUE(WaitUntil([&] { return complete.count() > 0; })) << site.Log();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->PageLoaded());
    Pause(300);
    EXPECT_EQ(complete.count(), 1);
}

TEST_F(NewsPanelTest, PaintsTheNewsPage) {
    MakePanel();
    ASSERT_TRUE(LoadNews("index.php"));
    const QPoint corner(kPanelBounds.width() - 10, kPanelBounds.height() - 10);
    QColor seen;
    EXPECT_TRUE(WaitUntil([&] {
        seen = panel->grab().toImage().pixelColor(corner);
        return seen == kNewsBackground;
    })) << seen.name().toStdString();
}

// Under a page lies the unpainted colour while it loads; a page that sets no background of its
// own is shown on white, as in a browser, one that sets one keeps the unpainted colour under it.
TEST_F(NewsPanelTest, APageThatSetsNoBackgroundIsOnWhiteAnotherOnTheUnpaintedColour) {
    MakePanel();
    panel->Navigate(site.Url("other.html"));
    EXPECT_EQ(panel->page()->backgroundColor(), kUnpainted);
    QSignalSpy complete(panel.get(), &TNewsPanel::DocumentComplete);
    ASSERT_TRUE(WaitUntil([&] { return complete.count() > 0; }));
    EXPECT_EQ(panel->page()->backgroundColor(), Qt::white);
    const QPoint corner(kPanelBounds.width() - 10, kPanelBounds.height() - 10);
    EXPECT_TRUE(WaitUntil([&] { return panel->grab().toImage().pixelColor(corner) == Qt::white; }));

    panel->Navigate(site.Url("index.php"));
    EXPECT_EQ(panel->page()->backgroundColor(), kUnpainted);
    ASSERT_TRUE(WaitUntil([&] { return complete.count() > 1; }));
    EXPECT_EQ(panel->page()->backgroundColor(), kUnpainted);
}

TEST_F(NewsPanelTest, RedirectAndRedirectedFrameLoadInsideBeforeTheFirstCompletePage) {
    MakePanel();
    ASSERT_TRUE(LoadNews("redirect.php"));
    EXPECT_EQ(panel->url().toString(), site.Url("index.php"));
    EXPECT_EQ(FrameText(), "frame two");
    EXPECT_TRUE(opened.empty());
}

// After load, what the player clicks (or presses Enter on) goes to openExternal when it is a web
// or mail address, a link to a new window included, and nothing else does; the panel stays on
// the news page and opens no window. Each case acts and then the player clicks the sync link:
// once the sync address has arrived, whatever the case's action was going to hand out has
// arrived too.
TEST_F(NewsPanelTest, AfterLoadTheWebAndMailAddressesThePlayerClicksLeaveAndThePanelStays) {
    struct Case {
        const char* what;
        std::function<void()> act;
        QString expected;  // address handed out, empty for none
    };
    const Case cases[] = {
        {"link", [&] { PlayerClick("web"); }, site.Url("other.html")},
        {"absolute link", [&] { PlayerClick("web-absolute"); }, site.Url("other.html?a=1&b=2")},
        {"link in the frame", [&] { PlayerClickInFrame("frame-link"); },
         site.Url("other.html?from=frame")},
        {"Enter on a link", [&] { PlayerEnter("web"); }, site.Url("other.html")},
        {"target=_blank link", [&] { PlayerClick("blank"); }, site.Url("other.html?blank=1")},
        {"button calling window.open", [&] { PlayerClick("opener"); },
         site.Url("other.html?opened=1")},
        {"mailto: link", [&] { PlayerClick("mail"); }, "mailto:news@example.org?subject=Hello"},
        {"file: link", [&] { PlayerClick("file"); }, ""},
        {"custom scheme link", [&] { PlayerClick("custom"); }, ""},
        {"javascript: link", [&] { PlayerClick("script"); }, ""},
        {"data: link", [&] { PlayerClick("data"); }, ""},
    };
    MakePanel();
    ASSERT_TRUE(LoadNews("index.php"));
    const QUrl newsUrl = panel->url();
    const QUrl sync(site.Url("sync.html"));
    const int topLevels = QApplication::topLevelWidgets().size();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        c.act();
        PlayerClick("sync");
        ASSERT_TRUE(WaitUntil([&] { return !opened.empty() && opened.back() == sync; }));
        std::vector<QUrl> expected;
        if (!c.expected.isEmpty()) expected.push_back(QUrl(c.expected));
        expected.push_back(sync);
        EXPECT_EQ(opened, expected);
        EXPECT_EQ(panel->url(), newsUrl);
        EXPECT_EQ(Headline(), "First news");
        EXPECT_TRUE(panel->findChildren<TNewsPopup*>().isEmpty());
        EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevels);
    }
    EXPECT_EQ(FrameText(), "frame two");
}

// After load, the page's scripts move the page, click links and open windows on their own, at
// once, from a timer and in a loop: none of it leaves, and the page stays. A mail address a
// script asks for never reaches the page's rules (the engine drops it first), so its case ends
// with a script navigation that the page drops.
TEST_F(NewsPanelTest, AfterLoadNothingAScriptDoesOnItsOwnLeaves) {
    struct Case {
        QString script;
        QString dropped;  // the address the page drops once the script has run; empty: none
    };
    const QString loop =
        "(() => { let n = 0; const t = setInterval(() => { location.href = '/scripted.html?n=' + "
        "n; if (++n == 50) clearInterval(t); }, 5); })()";
    const Case cases[] = {
        {"location.href = '" + site.Url("scripted.html") + "'", site.Url("scripted.html")},
        {"document.getElementById('web').click()", site.Url("other.html")},
        {"document.getElementById('blank').click()", site.Url("other.html?blank=1")},
        {"document.getElementById('mail').click()", ""},
        {"document.getElementById('opener').click()", site.Url("other.html?opened=1")},
        {"window.open('/other.html?script=1')", site.Url("other.html?script=1")},
        {"setTimeout(() => window.open('/other.html?timer=1'), 100)",
         site.Url("other.html?timer=1")},
        {"setTimeout(() => { location.href = 'mailto:timer@example.org' }, 100)", ""},
        {loop, site.Url("scripted.html?n=49")},
    };
    MakePanel();
    ASSERT_TRUE(LoadNews("index.php"));
    const QUrl newsUrl = panel->url();
    const int topLevels = QApplication::topLevelWidgets().size();

    int sync = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        Js(c.script);
        QString last = c.dropped;
        if (last.isEmpty()) {
            last = site.Url("sync.html?n=" + std::to_string(++sync));
            Js("setTimeout(() => { location.href = '" + last + "' }, 300)");
        }
        ASSERT_TRUE(WaitForDropped(QUrl(last)));
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(panel->url(), newsUrl);
        EXPECT_EQ(Headline(), "First news");
        EXPECT_TRUE(panel->findChildren<TNewsPopup*>().isEmpty());
        EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevels);
    }
}

TEST_F(NewsPanelTest, AnEmptyAddressIsNoNewsPageAndLoadsNothing) {
    MakePanel();
    QSignalSpy started(panel->page(), &QWebEnginePage::loadStarted);
    panel->Navigate("");
    Pause(300);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(panel->PageLoaded());
    EXPECT_TRUE(panel->url().isEmpty());
}

TEST_F(NewsPanelTest, BeforeLoadANewWindowOpensOnItsOwnAndGoesWhenClosedOrWithThePanel) {
    auto openPopup = [&]() -> TNewsPopup* {
        MakePanel();
        if (!LoadNews("index.php?popup=1")) return nullptr;
        auto popups = panel->findChildren<TNewsPopup*>();
        return popups.size() == 1 ? popups[0] : nullptr;
    };

    QPointer<TNewsPopup> popup = openPopup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isWindow());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return popup->url() == QUrl(site.Url("other.html")); }));
    EXPECT_TRUE(opened.empty());
    popup->close();
    EXPECT_TRUE(WaitUntil([&] { return popup.isNull(); }));

    popup = openPopup();
    ASSERT_TRUE(popup);
    panel.reset();
    EXPECT_TRUE(popup.isNull());
}

TEST_F(NewsPanelTest, ANewsPageThatNeverLoadsLeavesThePanelHidden) {
    const QString refused = "http://127.0.0.1:" + QString::number(PickFreePort()) + "/";
    const QString addresses[] = {
        refused,                   // connection refused
        site.Url("missing.html"),  // 404
        "file:///etc/hostname",    // not a web address: dropped
        "valdmoor-test:news",
    };
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        MakePanel();
        QSignalSpy complete(panel.get(), &TNewsPanel::DocumentComplete);
        QSignalSpy finished(panel->page(), &QWebEnginePage::loadFinished);
        panel->Navigate(address);
        ASSERT_TRUE(WaitUntil([&] { return finished.count() > 0; }));
        Pause(300);
        EXPECT_FALSE(finished.constFirst().at(0).toBool());
        EXPECT_TRUE(panel->isHidden());
        EXPECT_FALSE(panel->PageLoaded());
        EXPECT_EQ(complete.count(), 0);
    }
    EXPECT_TRUE(opened.empty());
}

// The news page says it may be cached for a day; the panel shows the server's current one, on
// a new panel and on the same panel coming back to it (not straight away: a second load of the
// page being shown counts as a reload, which asks the server anyway).
TEST_F(NewsPanelTest, EveryNewsPageComesFromTheServer) {
    MakePanel();
    ASSERT_TRUE(LoadNews("index.php"));
    EXPECT_EQ(Headline(), "First news");
    ASSERT_TRUE(LoadNews("other.html"));

    site.SetHeadline("Second news");
    panel->Navigate(site.Url("index.php"));
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(panel->PageLoaded());
    ASSERT_TRUE(WaitUntil([&] { return panel->PageLoaded(); })) << site.Log();
    EXPECT_EQ(Headline(), "Second news");

    site.SetHeadline("Third news");
    MakePanel();
    ASSERT_TRUE(LoadNews("index.php"));
    EXPECT_EQ(Headline(), "Third news");
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace valdmoor::test
