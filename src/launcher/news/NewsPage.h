#pragma once
// The page behind the news panel: it decides every navigation and every new window.
//
// Until the first complete page of the main frame (loadFinished with success; frames and failed
// loads do not count) the news page, its redirects and its frames load inside, except top-level
// addresses that MayShowInPanel refuses, which are dropped. From then on every navigation is
// cancelled: a web address is handed to the openExternal hook, anything else is dropped, and the
// page stays where it is. A new window is left to the view before that moment and refused after
// it, with messageBox(current page address, "NewWindow2"). Hooks run later from the event loop,
// never inside the engine's own callback. UI thread only; the profile must outlive the page.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>

namespace valdmoor {

class TNewsPage : public QWebEnginePage {
    Q_OBJECT

  public:
    // Receives an address the user asked for after the news page loaded (http or https only).
    using OpenExternal = std::function<bool(const QUrl& url)>;
    // Shows an information box with no owner.
    using MessageBox = std::function<void(const QString& text, const QString& caption)>;

    TNewsPage(QWebEngineProfile* profile, OpenExternal openExternal, MessageBox messageBox,
              QObject* parent = nullptr);

    bool PageLoaded() const { return FPageLoaded; }
    // Back to the state before the first complete page, for a new news address.
    void Restart() { FPageLoaded = false; }

  signals:
    // Once per Restart: the first complete page of the main frame has loaded.
    void DocumentComplete();

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

  private:
    bool FPageLoaded = false;
    OpenExternal FOpenExternal;
    MessageBox FMessageBox;

    void LoadFinished(bool ok);
    void HandOut(const QUrl& url);
    void RefuseNewWindow();
};

}  // namespace valdmoor
