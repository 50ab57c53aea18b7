// The news panel with the real web engine in a real X server, against the loopback news site.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>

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

TEST_F(NewsPanelTest, RedirectAndRedirectedFrameLoadInsideBeforeTheFirstCompletePage) {
    MakePanel();
    ASSERT_TRUE(LoadNews("redirect.php"));
    EXPECT_EQ(panel->url().toString(), site.Url("index.php"));
    EXPECT_EQ(FrameText(), "frame two");
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(boxes.empty());
}

// After load, a web address goes to openExternal and nothing else ever does; the panel stays on
// the news page. Each case clicks its link and then the sync link: once the sync address has
// arrived, whatever the case's click was going to hand out has arrived too.
TEST_F(NewsPanelTest, AfterLoadOnlyWebAddressesLeaveAndThePanelStays) {
    struct Case {
        QString click;     // script that follows a link or moves the page
        QString expected;  // address handed out, empty for none
    };
    const QString frameLink =
        "document.getElementById('frame').contentDocument.getElementById('frame-link').click()";
    const Case cases[] = {
        {"document.getElementById('web').click()", site.Url("other.html")},
        {"document.getElementById('web-absolute').click()", site.Url("other.html?a=1&b=2")},
        {frameLink, site.Url("other.html?from=frame")},
        {"location.href = '" + site.Url("scripted.html") + "'", site.Url("scripted.html")},
        {"document.getElementById('file').click()", ""},
        {"document.getElementById('custom').click()", ""},
        {"document.getElementById('script').click()", ""},
        {"document.getElementById('data').click()", ""},
        {"location.href = 'valdmoor-test:scripted'", ""},
    };
    MakePanel();
    ASSERT_TRUE(LoadNews("index.php"));
    const QUrl newsUrl = panel->url();
    const QUrl sync(site.Url("sync.html"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.click.toStdString());
        opened.clear();
        Js(c.click);
        Click("sync");
        ASSERT_TRUE(WaitUntil([&] { return !opened.empty() && opened.back() == sync; }));
        std::vector<QUrl> expected;
        if (!c.expected.isEmpty()) expected.push_back(QUrl(c.expected));
        expected.push_back(sync);
        EXPECT_EQ(opened, expected);
        EXPECT_EQ(panel->url(), newsUrl);
        EXPECT_EQ(Headline(), "First news");
    }
    EXPECT_EQ(FrameText(), "frame two");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(NewsPanelTest, AfterLoadANewWindowIsRefusedWithABoxNamingTheShownPage) {
    const QString requests[] = {
        "window.open('/other.html')",
        "document.getElementById('blank').click()",
    };
    MakePanel();
    ASSERT_TRUE(LoadNews("redirect.php"));  // the page shown is index.php
    const int topLevels = QApplication::topLevelWidgets().size();

    for (const QString& request : requests) {
        SCOPED_TRACE(request.toStdString());
        boxes.clear();
        Js(request);
        ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, site.Url("index.php"));
        EXPECT_EQ(boxes[0].second, "NewWindow2");
        EXPECT_TRUE(panel->findChildren<TNewsPopup*>().isEmpty());
        EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevels);
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(panel->url().toString(), site.Url("index.php"));
    }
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
    EXPECT_TRUE(boxes.empty());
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
