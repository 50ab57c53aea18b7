#pragma once
// The launcher's news panel: a web view lying over the control window's Panel1 placeholder.
//
// Created hidden, as a child of the control window, at the placeholder's rectangle. Navigate
// loads the news page from the server, never from a cache: the panel has a profile of its own
// with no HTTP cache and no persistent storage. On the first complete page it shows itself and
// emits DocumentComplete, so the window can lower the placeholder, raise the panel and repaint;
// a page that never completes (refused connection, server error) leaves it hidden, and so does
// an empty address, which is no news page: nothing is loaded. Under the page lies the unpainted
// colour (the skin's), so the engine's first frame after the panel shows is never a white sheet;
// only a page that sets no background of its own gets white under it, as in a browser, before
// the panel shows. Navigations and new windows are decided by TNewsPage: once the page is
// loaded, a link or new window the player clicked goes to openExternal (web and mail addresses
// only) and nothing else leaves; the panel tells the page of every click and key press over it.
//
// UI thread only. The window owns the panel through a std::unique_ptr declared in its own class,
// so the panel is gone before QWidget's destructor deletes the remaining children; the panel
// owns its profile, its page and the windows the page opened before it loaded.

#include <QColor>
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

    // openExternal defaults to OpenOnDesktop.
    TNewsPanel(QWidget* window, const QRect& bounds, const QColor& unpainted,
               OpenExternal openExternal = {});
    ~TNewsPanel() override;

    // Hides the panel and loads address as a new news page: until it completes, navigation
    // inside is open again. An empty address loads nothing and leaves the panel hidden.
    void Navigate(const QString& address);
    bool PageLoaded() const;

  signals:
    void DocumentComplete();

  protected:
    // A new window asked for before the page completed: a TNewsPopup of this panel.
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;
    // The engine's widgets are children of the panel: their input is watched (eventFilter).
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Declared in this order: the page goes before the profile it was made on.
    std::unique_ptr<QWebEngineProfile> FProfile;
    std::unique_ptr<TNewsPage> FPage;

    QColor FUnpainted;
    int FNavigation = 0;  // counts Navigate calls: a late answer for an older page is ignored

    void PageComplete();
    void ShowPage(bool setsNoBackground);
    void DeletePopups();
};

}  // namespace valdmoor
