#include "launcher/news/WebAddress.h"

#include <QDesktopServices>

namespace valdmoor {

bool IsWebAddress(const QUrl& url) {
    // QUrl keeps schemes in lower case, so "HTTP:" compares equal here.
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool MayShowInPanel(const QUrl& url) {
    return IsWebAddress(url) || (url.isValid() && url.scheme() == u"about");
}

bool OpenInDefaultBrowser(const QUrl& url) {
    if (!IsWebAddress(url)) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace valdmoor
