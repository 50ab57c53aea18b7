#pragma once
// Which addresses the news panel lets through. Only web addresses (http, https) ever leave the
// panel for the user's browser; inside the panel a top-level page may also be about: (blank
// pages). Everything else (file:, data:, javascript:, custom handlers) is dropped. Pure
// functions, callable from any thread.

#include <QUrl>

namespace valdmoor {

// http or https with a host: the only addresses handed to the user's browser.
bool IsWebAddress(const QUrl& url);
// A web address or about:, the addresses a top-level page of the panel may show.
bool MayShowInPanel(const QUrl& url);
// The default opener: hands a web address to the desktop's browser (QDesktopServices, that is
// xdg-open); refuses every other address without starting anything. UI thread.
bool OpenInDefaultBrowser(const QUrl& url);

}  // namespace valdmoor
