#include "launcher/news/WebEngineSetup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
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
    // The web view draws through Qt Quick. Drawn on the GPU, it makes Qt compose the whole window
    // it sits in through OpenGL, and every frame of that window, the first one included, waits
    // for it (well over 100 ms on a software OpenGL). Drawn in software, it is one more raster
    // widget of the window; Chromium then renders without the GPU, and the page looks the same.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace valdmoor
