#include "WebEngineSetup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QtGlobal>

namespace valdmoor {

namespace {

// Nothing of the engine's own may go on the network: only the pages the panel shows do.
constexpr const char* kQuietFlags[] = {
    "--disable-background-networking",    "--disable-component-update",
    "--disable-domain-reliability",       "--disable-client-side-phishing-detection",
    "--safebrowsing-disable-auto-update", "--no-pings",
};

}  // namespace

TWebEngineEnvironment WebEngineEnvironmentFor(uid_t effectiveUser) {
    TWebEngineEnvironment environment{QByteArray(), effectiveUser == 0};
    for (const char* flag : kQuietFlags) {
        if (!environment.chromiumFlags.isEmpty()) environment.chromiumFlags += ' ';
        environment.chromiumFlags += flag;
    }
    return environment;
}

void PrepareWebEngine() {
    const TWebEngineEnvironment environment = WebEngineEnvironmentFor(::geteuid());
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", environment.chromiumFlags);
    if (environment.disableSandbox)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    else
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace valdmoor
