#pragma once
// Which addresses the news panel lets through. Only web addresses (http, https) and mail
// addresses (mailto:) ever leave the panel for the desktop; inside the panel a top-level page may
// also be about: (blank pages). Everything else (file:, data:, javascript:, custom handlers) is
// dropped. Pure functions, callable from any thread.

#include <QUrl>

namespace valdmoor {

// http or https with a host.
bool IsWebAddress(const QUrl& url);
// mailto: with a recipient or a header (mailto:?subject=... names no recipient but is a mail).
bool IsMailAddress(const QUrl& url);
// A web or a mail address: the only addresses handed to the desktop.
bool MayLeavePanel(const QUrl& url);
// A web address or about:, the addresses a top-level page of the panel may show.
bool MayShowInPanel(const QUrl& url);
// What a frame of the panel may show: those, and the data: and blob: documents pages make.
bool MayShowInFrame(const QUrl& url);
// The default opener: hands a web address to the desktop's browser and a mail address to its
// mail handler (QDesktopServices, that is xdg-open); refuses every other address without
// starting anything. UI thread.
bool OpenOnDesktop(const QUrl& url);

}  // namespace valdmoor
