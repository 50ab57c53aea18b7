#pragma once
// A shown stand-in for the launcher's control window, the news site, and news panels over the
// window at the launcher's placeholder rectangle whose hooks record what reaches them.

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

// Runs the event loop until condition holds; false after 30 s.
bool WaitUntil(const std::function<bool()>& condition);
// Runs the event loop for a while.
void Pause(int milliseconds);

class PanelFixture : public ::testing::Test {
  protected:
    PanelFixture();

    // A new panel (the previous one is deleted) whose hooks append to opened and boxes.
    TNewsPanel& MakePanel();
    // A new panel with the given hooks (empty ones take the panel's defaults).
    TNewsPanel& MakePanel(TNewsPanel::OpenExternal openExternal, TNewsPanel::MessageBox messageBox);
    // Navigates to the site's path and waits for DocumentComplete.
    ::testing::AssertionResult LoadNews(const std::string& path);
    // Runs script in the panel's page and waits for its result.
    QVariant Js(const QString& script);
    // The news page's headline and the text its frame shows.
    std::string Headline();
    std::string FrameText();
    // Clicks the element with this id in the news page.
    void Click(const QString& id);

    NewsSite site;
    QWidget window;
    std::unique_ptr<TNewsPanel> panel;  // after window: deleted before its parent
    std::vector<QUrl> opened;
    std::vector<std::pair<QString, QString>> boxes;
};

}  // namespace valdmoor::test
