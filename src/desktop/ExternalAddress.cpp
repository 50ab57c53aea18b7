/*
 * Hands a URL to the desktop's handler only once its validity, host and scheme have passed.
 */
#include "desktop/ExternalAddress.h"

#include <QDesktopServices>

namespace valdmoor {

bool IsExternalAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme();  // QUrl keeps schemes in lower case
    return scheme == u"http" || scheme == u"https";
}

bool OpenExternalAddress(const QUrl& url) {
    // The short circuit keeps a dropped address from reaching openUrl.
    return IsExternalAddress(url) && QDesktopServices::openUrl(url);
}

}  // namespace valdmoor
