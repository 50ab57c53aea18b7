#pragma once
// What Qt WebEngine needs from the process before the QApplication exists. main() calls
// PrepareWebEngine first thing, on the thread that will be the UI thread.
//
// The engine's sandbox stays on. Only a process whose effective user is root switches it off,
// because Chromium refuses to start as root with it; for every other user an inherited request
// to switch it off is removed. Where the sandbox cannot start (no user namespaces: a kernel or
// security policy that forbids them, a chroot), the launcher says so in one line on stderr, and
// the news panel shows its page without the sandbox only when the build allows it (quillmark
// --news-without-sandbox); otherwise the panel is not made and the rest of the launcher works.
// Chromium's background services that would reach the internet on their own (component updates,
// Safe Browsing, pings, other background networking) are off, and its flags are ours alone: an
// inherited QTWEBENGINE_CHROMIUM_FLAGS is replaced.

#include <sys/types.h>

#include <QByteArray>

namespace valdmoor {

struct TWebEngineEnvironment {
    QByteArray chromiumFlags;  // the value of QTWEBENGINE_CHROMIUM_FLAGS
    bool disableSandbox;       // QTWEBENGINE_DISABLE_SANDBOX=1 when true, unset otherwise
    bool newsPanel = true;     // false: the news panel is not made
    QByteArray notice;         // a line for stderr, or empty
};

TWebEngineEnvironment WebEngineEnvironmentFor(uid_t effectiveUser, bool sandboxCanStart = true,
                                              bool withoutSandboxAllowed = false);
// Whether Chromium's sandbox can start in this process: a child made in new user, PID and
// network namespaces can map its user there. Takes a few milliseconds (one short child).
bool SandboxCanStart();
// Applies WebEngineEnvironmentFor (this process's effective user; for any user but root whether
// the sandbox can start, and the build's switch) to the process environment, prints its notice,
// sets the application attributes the engine needs (shared OpenGL contexts) and has Qt Quick,
// which draws the web view, render in software. Returns whether the news panel may be made.
bool PrepareWebEngine();

}  // namespace valdmoor
