#include "launcher/news/NewsPage.h"

#include <QMetaObject>

#include "launcher/news/WebAddress.h"

namespace valdmoor {

TNewsPage::TNewsPage(QWebEngineProfile* profile, OpenExternal openExternal, MessageBox messageBox,
                     QObject* parent)
    : QWebEnginePage(profile, parent),
      FOpenExternal(std::move(openExternal)),
      FMessageBox(std::move(messageBox)) {
    connect(this, &QWebEnginePage::loadFinished, this, &TNewsPage::LoadFinished);
}

// loadFinished is emitted for the main frame only and waits for its frames, so the first
// successful one is the complete news page.
void TNewsPage::LoadFinished(bool ok) {
    if (!ok || FPageLoaded) return;
    FPageLoaded = true;
    emit DocumentComplete();
}

bool TNewsPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!FPageLoaded) return !isMainFrame || MayShowInPanel(url);
    if (IsWebAddress(url)) HandOut(url);
    return false;
}

QWebEnginePage* TNewsPage::createWindow(WebWindowType type) {
    if (!FPageLoaded) return QWebEnginePage::createWindow(type);  // the view opens it
    RefuseNewWindow();
    return nullptr;
}

// The hooks may open a browser or a modal box; they run after the engine's callback returned.
void TNewsPage::HandOut(const QUrl& url) {
    if (!FOpenExternal) return;
    QMetaObject::invokeMethod(
        this, [this, url] { FOpenExternal(url); }, Qt::QueuedConnection);
}

void TNewsPage::RefuseNewWindow() {
    if (!FMessageBox) return;
    const QString shown = url().toString();  // the page being shown, not the window's target
    QMetaObject::invokeMethod(
        this, [this, shown] { FMessageBox(shown, QStringLiteral("NewWindow2")); },
        Qt::QueuedConnection);
}

}  // namespace valdmoor
