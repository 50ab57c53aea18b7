#pragma once
// The news site the panel tests load, served by php -S on 127.0.0.1 from a temporary folder:
//   index.php     the news page: a headline read from a file on every request, although the page
//                 says it may be cached for a day; links of every kind (ids web, web-absolute,
//                 file, custom, script, data, blank (target="_blank"), mail, sync), a button
//                 that calls window.open (opener); an iframe that is redirected.
//                 ?slow=1 adds an image that keeps the page loading until ReleaseSlowImage;
//                 ?popup=1 adds a script that opens a window while the page loads.
//   redirect.php  302 to index.php.    frame.php  302 to frame2.html (link id frame-link).
//   other.html, sync.html   plain pages.
// The background of the news page is kNewsBackground.

#include <QColor>
#include <QString>
#include <memory>
#include <string>

#include "PhpService.h"
#include "TempTree.h"

namespace valdmoor::test {

inline const QColor kNewsBackground{0x0c, 0xc8, 0x5a};

class NewsSite {
  public:
    NewsSite();

    QString Url(const std::string& path) const;  // path without the leading "/"
    void SetHeadline(const std::string& text);
    bool SlowImageRequested() const;
    void ReleaseSlowImage();
    std::string Log() const { return server_->Log(); }

  private:
    TempTree root_;
    std::unique_ptr<PhpService> server_;
};

}  // namespace valdmoor::test
