#pragma once
// The launcher's news panel: a web view lying over the control window's Panel1 placeholder.
//
// Created hidden, as a child of the control window, at the placeholder's rectangle. Navigate
// loads the news page from the server, never from a cache: the panel has a profile of its own
// with no HTTP cache and no persistent storage. On the first complete page it shows itself and
// emits DocumentComplete, so the window can lower the placeholder, raise the panel and repaint;
// a page that never completes (refused connection, server error) leaves it hidden. Navigations
// and new windows are decided by TNewsPage: once the page is loaded every link goes to
// openExternal (http and https only) and every new window to messageBox.
//
// UI thread only. The window owns the panel through a std::unique_ptr declared in its own class,
// so the panel is gone before QWidget's destructor deletes the remaining children; the panel
// owns its profile, its page and the windows the page opened before it loaded.

#include <QRect>
#include <QString>
#include <QWebEngineView>
#include <memory>

#include "launcher/news/NewsPage.h"

class QWebEngineProfile;

namespace valdmoor {

class TNewsPanel : public QWebEngineView {
    Q_OBJECT

  public:
    using OpenExternal = TNewsPage::OpenExternal;
    using MessageBox = TNewsPage::MessageBox;

    // openExternal defaults to OpenInDefaultBrowser, messageBox to an information box with no
    // owner.
    TNewsPanel(QWidget* window, const QRect& bounds, OpenExternal openExternal = {},
               MessageBox messageBox = {});
    ~TNewsPanel() override;

    // Hides the panel and loads address as a new news page: until it completes, navigation
    // inside is open again.
    void Navigate(const QString& address);
    bool PageLoaded() const;

  signals:
    void DocumentComplete();

  protected:
    // A new window asked for before the page completed: a TNewsPopup of this panel.
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

  private:
    // Declared in this order: the page goes before the profile it was made on.
    std::unique_ptr<QWebEngineProfile> FProfile;
    std::unique_ptr<TNewsPage> FPage;

    void PageComplete();
    void DeletePopups();
};

}  // namespace valdmoor
