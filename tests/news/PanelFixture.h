#pragma once
// A shown stand-in for the launcher's control window, the news site, and news panels over the
// window at the launcher's placeholder rectangle whose hooks record what reaches them. The
// player's clicks and keys are real input events sent to the panel's engine widget.

#include <gtest/gtest.h>

#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "NewsSite.h"
#include "launcher/news/NewsPanel.h"

// Readable failure messages (found by gtest in the types' own namespace).
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QUrl& url, std::ostream* out) {
    *out << url.toString().toStdString();
}

namespace valdmoor::test {

inline const QRect kPanelBounds{34, 86, 1024, 504};
inline const QColor kUnpainted{0x12, 0x12, 0x22};

// Runs the event loop until condition holds; false after 30 s.
bool WaitUntil(const std::function<bool()>& condition);
// Runs the event loop for a while.
void Pause(int milliseconds);

class PanelFixture : public ::testing::Test {
  protected:
    PanelFixture();

    // A new panel (the previous one is deleted) whose hook appends to opened; what the page drops
    // after load is appended to dropped.
    TNewsPanel& MakePanel();
    // A new panel with the given hook (an empty one takes the panel's default).
    TNewsPanel& MakePanel(TNewsPanel::OpenExternal openExternal);
    // Navigates to the site's path and waits for DocumentComplete.
    ::testing::AssertionResult LoadNews(const std::string& path);
    // Runs script in the panel's page and waits for its result.
    QVariant Js(const QString& script);
    // The news page's headline and the text its frame shows.
    std::string Headline();
    std::string FrameText();
    // A script of the page clicks the element with this id (no player input).
    void Click(const QString& id);
    // The player clicks the middle of the element with this id, in the page or in its frame.
    void PlayerClick(const QString& id);
    void PlayerClickInFrame(const QString& id);
    // The player focuses the element with this id (by script) and presses Enter on it.
    void PlayerEnter(const QString& id);
    // Waits until url has been dropped by the page (after load).
    bool WaitForDropped(const QUrl& url);

    NewsSite site;
    QWidget window;
    std::unique_ptr<TNewsPanel> panel;  // after window: deleted before its parent
    std::vector<QUrl> opened;
    std::vector<QUrl> dropped;
};

}  // namespace valdmoor::test
