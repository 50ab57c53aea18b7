#include "launcher/news/NewsPopup.h"

#include <QWebEnginePage>

#include "launcher/news/WebAddress.h"

namespace valdmoor {

namespace {

class TPopupPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return isMainFrame ? MayShowInPanel(url) : MayShowInFrame(url);
    }
};

}  // namespace

TNewsPopup::TNewsPopup(QWebEngineProfile* profile, QWidget* owner) : QWebEngineView(owner) {
    setWindowFlag(Qt::Window);  // its own top-level window, though a child of the panel
    setAttribute(Qt::WA_DeleteOnClose);
    setPage(new TPopupPage(profile, this));  // a child of the view, deleted with it
}

}  // namespace valdmoor
