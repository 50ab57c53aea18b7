/*
 * Sorts addresses by scheme through predicates that build on each other, from IsWebAddress up to
 * MayShowInFrame; OpenOnDesktop checks MayLeavePanel itself before it starts anything.
 */
#include "launcher/news/WebAddress.h"

#include <QDesktopServices>

namespace valdmoor {

// QUrl keeps schemes in lower case, so "HTTP:" and "MAILTO:" compare equal here.

bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool IsMailAddress(const QUrl& url) {
    // A bare "mailto:" has neither path nor query and is refused.
    return url.isValid() && url.scheme() == u"mailto" && (!url.path().isEmpty() || url.hasQuery());
}

bool MayLeavePanel(const QUrl& url) {
    return IsWebAddress(url) || IsMailAddress(url);
}

bool MayShowInPanel(const QUrl& url) {
    return IsWebAddress(url) || (url.isValid() && url.scheme() == u"about");
}

bool MayShowInFrame(const QUrl& url) {
    return MayShowInPanel(url) ||
           (url.isValid() && (url.scheme() == u"data" || url.scheme() == u"blob"));
}

// False means either a refused address or a desktop that could not open it.
bool OpenOnDesktop(const QUrl& url) {
    if (!MayLeavePanel(url)) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace valdmoor
