#pragma once
// What Qt WebEngine needs from the process before the QApplication exists. main() calls
// PrepareWebEngine first thing, on the thread that will be the UI thread.
//
// The engine's sandbox stays on. Only a process whose effective user is root switches it off,
// because Chromium refuses to start as root with it; for every other user an inherited request
// to switch it off is removed. Chromium's background services that would reach the internet on
// their own (component updates, Safe Browsing, pings, other background networking) are off, and
// its flags are ours alone: an inherited QTWEBENGINE_CHROMIUM_FLAGS is replaced.

#include <sys/types.h>

#include <QByteArray>

namespace valdmoor {

struct TWebEngineEnvironment {
    QByteArray chromiumFlags;  // the value of QTWEBENGINE_CHROMIUM_FLAGS
    bool disableSandbox;       // QTWEBENGINE_DISABLE_SANDBOX=1 when true, unset otherwise
};

TWebEngineEnvironment WebEngineEnvironmentFor(uid_t effectiveUser);
// Applies WebEngineEnvironmentFor(geteuid()) to the process environment, sets the application
// attributes the engine needs (shared OpenGL contexts) and has Qt Quick, which draws the web
// view, render in software.
void PrepareWebEngine();

}  // namespace valdmoor
