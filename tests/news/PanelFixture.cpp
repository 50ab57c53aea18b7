#include "PanelFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace valdmoor::test {

// Rounds of a real event loop, not QTest::qWaitFor: that one sleeps between rounds of events,
// and the engine, which needs many rounds for one page, would crawl. Like qWaitFor it deletes,
// between rounds, the objects whose deleteLater came from the test's own code (a nested loop
// leaves those to the application's main loop, which the tests never run).
bool WaitUntil(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        Pause(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void Pause(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

PanelFixture::PanelFixture() {
    window.resize(1100, 650);
    window.show();
}

TNewsPanel& PanelFixture::MakePanel() {
    return MakePanel([this](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
}

TNewsPanel& PanelFixture::MakePanel(TNewsPanel::OpenExternal openExternal) {
    panel.reset();
    panel =
        std::make_unique<TNewsPanel>(&window, kPanelBounds, kUnpainted, std::move(openExternal));
    QObject::connect(static_cast<TNewsPage*>(panel->page()), &TNewsPage::Dropped,
                     [this](const QUrl& url) { dropped.push_back(url); });
    return *panel;
}

::testing::AssertionResult PanelFixture::LoadNews(const std::string& path) {
    QSignalSpy complete(panel.get(), &TNewsPanel::DocumentComplete);
    panel->Navigate(site.Url(path));
    if (WaitUntil([&] { return complete.count() > 0; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no complete page for " << path << "; server log:\n"
                                         << site.Log();
}

QVariant PanelFixture::Js(const QString& script) {
    // Shared with the callback, which may come after a timed-out wait.
    auto result = std::make_shared<std::optional<QVariant>>();
    panel->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    EXPECT_TRUE(WaitUntil([&] { return result->has_value(); })) << script.toStdString();
    return result->value_or(QVariant());
}

std::string PanelFixture::Headline() {
    return Js("document.getElementById('headline').textContent").toString().toStdString();
}

std::string PanelFixture::FrameText() {
    const QString script =
        "document.getElementById('frame').contentDocument.getElementById('in-frame').textContent";
    return Js(script).toString().toStdString();
}

void PanelFixture::Click(const QString& id) {
    Js("document.getElementById('" + id + "').click()");
}

namespace {

// The middle of an element of document, in the page's coordinates (offset adds a frame's place).
QString CentreScript(const QString& document, const QString& id, const QString& offset) {
    return "(() => { const r = " + document + ".getElementById('" + id +
           "').getBoundingClientRect(); const o = " + offset +
           "; return [o.left + r.left + r.width / 2, o.top + r.top + r.height / 2]; })()";
}

}  // namespace

void PanelFixture::PlayerClick(const QString& id) {
    const QVariantList centre = Js(CentreScript("document", id, "{left: 0, top: 0}")).toList();
    ASSERT_EQ(centre.size(), 2) << id.toStdString();
    const QPoint at(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
    QTest::mouseClick(panel->focusProxy(), Qt::LeftButton, {}, at);
}

void PanelFixture::PlayerClickInFrame(const QString& id) {
    const QString frame = "document.getElementById('frame')";
    const QString offset = "{left: " + frame + ".getBoundingClientRect().left + " + frame +
                           ".clientLeft, top: " + frame + ".getBoundingClientRect().top + " +
                           frame + ".clientTop}";
    const QVariantList centre = Js(CentreScript(frame + ".contentDocument", id, offset)).toList();
    ASSERT_EQ(centre.size(), 2) << id.toStdString();
    const QPoint at(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
    QTest::mouseClick(panel->focusProxy(), Qt::LeftButton, {}, at);
}

void PanelFixture::PlayerEnter(const QString& id) {
    Js("document.getElementById('" + id + "').focus()");
    QTest::keyClick(panel->focusProxy(), Qt::Key_Return);
}

bool PanelFixture::WaitForDropped(const QUrl& url) {
    return WaitUntil(
        [&] { return std::find(dropped.begin(), dropped.end(), url) != dropped.end(); });
}

}  // namespace valdmoor::test
