#pragma once
// Addresses the launcher hands to the user's own browser: the service's web pages and the links
// of the news page. Only web addresses leave the launcher; anything else (file:, javascript:,
// data:, a scheme some program registered for itself) is dropped. UI thread.

#include <QUrl>

namespace valdmoor {

// A valid http or https address with a host.
bool IsExternalAddress(const QUrl& url);

// Opens url in the user's browser (xdg-open, through QDesktopServices) when it is an external
// address. False when it was dropped or the desktop could not open it.
bool OpenExternalAddress(const QUrl& url);

}  // namespace valdmoor
