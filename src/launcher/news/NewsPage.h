#pragma once
// The page behind the news panel: it decides every navigation and every new window.
//
// Until the first complete page of the main frame (loadFinished with success; frames and failed
// loads do not count) the news page, its redirects and its frames load inside, except addresses
// that MayShowInPanel (top level) or MayShowInFrame refuse, which are dropped, and a new window
// is left to the view.
// From then on every navigation is cancelled and the page stays where it is; the address of a
// navigation or a new window (a target="_blank" link, window.open) goes to the openExternal hook
// only when the player started it (PlayerActed, TPlayerActions: a click or a key just before)
// and MayLeavePanel lets it out. Everything else (a script navigating or opening windows on its
// own, file:, javascript:, custom schemes) is dropped and only reported by Dropped. Each action
// of the player answers the first navigation or player-made window after it, whether that one
// may leave or not. The hook and Dropped run later from the event loop, never inside the
// engine's own callback. UI thread only; the profile must outlive the page.

#include <QObject>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>

#include "launcher/news/PlayerActions.h"

class QWebEngineNewWindowRequest;

namespace valdmoor {

class TNewsPage : public QWebEnginePage {
    Q_OBJECT

  public:
    // Receives an address the player asked for after the news page loaded (MayLeavePanel).
    using OpenExternal = std::function<bool(const QUrl& url)>;

    TNewsPage(QWebEngineProfile* profile, OpenExternal openExternal, QObject* parent = nullptr);

    bool PageLoaded() const { return FPageLoaded; }
    // Back to the state before the first complete page, for a new news address.
    void Restart() { FPageLoaded = false; }
    // The player clicked or pressed a key over the panel.
    void PlayerActed() { FActions.Add(); }

  signals:
    // Once per Restart: the first complete page of the main frame has loaded.
    void DocumentComplete();
    // After load: a navigation or new window whose address did not leave the panel.
    void Dropped(const QUrl& url);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

  private:
    bool FPageLoaded = false;
    OpenExternal FOpenExternal;
    TPlayerActions FActions;

    void LoadFinished(bool ok);
    void NewWindowRequested(QWebEngineNewWindowRequest& request);
    // Hands url out when the player asked for it and it may leave.
    void Leave(const QUrl& url, bool engineSawGesture);
};

}  // namespace valdmoor
