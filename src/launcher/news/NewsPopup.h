#pragma once
// A window the news page opened before it had completely loaded: a top-level web view on the
// panel's profile that deletes itself when closed. Its top-level pages follow the panel's rule
// (MayShowInPanel, MayShowInFrame); it opens no further windows. UI thread only. The panel is its
// Qt parent and deletes it before the profile goes.

#include <QWebEngineView>

class QWebEngineProfile;

namespace valdmoor {

class TNewsPopup : public QWebEngineView {
    Q_OBJECT

  public:
    TNewsPopup(QWebEngineProfile* profile, QWidget* owner);
};

}  // namespace valdmoor
