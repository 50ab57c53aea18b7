#include "launcher/news/NewsPage.h"

#include <QMetaObject>
#include <QWebEngineNewWindowRequest>

#include "launcher/news/WebAddress.h"

namespace valdmoor {

TNewsPage::TNewsPage(QWebEngineProfile* profile, OpenExternal openExternal, QObject* parent)
    : QWebEnginePage(profile, parent), FOpenExternal(std::move(openExternal)) {
    connect(this, &QWebEnginePage::loadFinished, this, &TNewsPage::LoadFinished);
    connect(this, &QWebEnginePage::newWindowRequested, this, &TNewsPage::NewWindowRequested);
}

// loadFinished is emitted for the main frame only and waits for its frames, so the first
// successful one is the complete news page.
void TNewsPage::LoadFinished(bool ok) {
    if (!ok || FPageLoaded) return;
    FPageLoaded = true;
    emit DocumentComplete();
}

bool TNewsPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!FPageLoaded) return isMainFrame ? MayShowInPanel(url) : MayShowInFrame(url);
    Leave(url, true);
    return false;
}

// After load no window is made: a request left unanswered here opens nothing, and the address
// it asked for reaches NewWindowRequested.
QWebEnginePage* TNewsPage::createWindow(WebWindowType type) {
    if (!FPageLoaded) return QWebEnginePage::createWindow(type);  // the view opens it
    return nullptr;
}

// The engine knows whether a new window came from the player's input (a script's window.open
// from a timer does not); the page asks for the player's action as well.
void TNewsPage::NewWindowRequested(QWebEngineNewWindowRequest& request) {
    if (FPageLoaded) Leave(request.requestedUrl(), request.isUserInitiated());
}

void TNewsPage::Leave(const QUrl& url, bool engineSawGesture) {
    const bool playerAsked = engineSawGesture && FActions.Take();
    const bool leaves = playerAsked && MayLeavePanel(url) && FOpenExternal;
    // The hook may start a program or a browser; it runs after the engine's callback returned.
    QMetaObject::invokeMethod(
        this,
        [this, url, leaves] {
            if (leaves)
                FOpenExternal(url);
            else
                emit Dropped(url);
        },
        Qt::QueuedConnection);
}

}  // namespace valdmoor
