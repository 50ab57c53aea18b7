#include "launcher/news/WebEngineSetup.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/EmbeddedData.h"
#include "platform/NewsSandbox.h"

namespace valdmoor {

namespace {

// Nothing of the engine's own may go on the network: only the pages the panel shows do.
constexpr const char* kQuietFlags[] = {
    "--disable-background-networking",    "--disable-component-update",
    "--disable-domain-reliability",       "--disable-client-side-phishing-detection",
    "--safebrowsing-disable-auto-update", "--no-pings",
};

constexpr char kNoSandbox[] =
    "valdmoor-launcher: the web engine's sandbox cannot start here (user namespaces are not "
    "available)";

bool WriteFile(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<size_t>(length)) == length;
    return ::close(fd) == 0 && written;
}

// The child of the probe: what the sandbox does first in its namespaces.
[[noreturn]] void MapUser(uid_t user, gid_t group) {
    char map[64];
    std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(user));
    bool mapped = WriteFile("/proc/self/uid_map", map);
    std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(group));
    mapped =
        mapped && WriteFile("/proc/self/setgroups", "deny") && WriteFile("/proc/self/gid_map", map);
    ::_exit(mapped ? 0 : 1);
}

bool WithoutSandboxAllowed() {
    return EmbeddedData::OfRunningExecutable().Read(kNewsWithoutSandboxEntryName) ==
           QByteArray("1");
}

}  // namespace

TWebEngineEnvironment WebEngineEnvironmentFor(uid_t effectiveUser, bool sandboxCanStart,
                                              bool withoutSandboxAllowed) {
    TWebEngineEnvironment environment{QByteArray(), effectiveUser == 0, true, QByteArray()};
    for (const char* flag : kQuietFlags) {
        if (!environment.chromiumFlags.isEmpty()) environment.chromiumFlags += ' ';
        environment.chromiumFlags += flag;
    }
    if (effectiveUser == 0 || sandboxCanStart) return environment;
    environment.notice = kNoSandbox;
    if (withoutSandboxAllowed) {
        environment.disableSandbox = true;
        environment.notice += "; the news page is shown without it, as this build allows.";
    } else {
        environment.newsPanel = false;
        environment.notice += ", so the news panel stays hidden; the rest of the launcher works.";
    }
    return environment;
}

bool SandboxCanStart() {
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    // A raw clone: the child only writes three files and ends, touching nothing of the parent's.
    const long pid = ::syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | SIGCHLD,
                               nullptr, nullptr, nullptr, nullptr);
    if (pid < 0) return false;
    if (pid == 0) MapUser(user, group);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PrepareWebEngine() {
    const uid_t user = ::geteuid();
    const bool canStart = user == 0 || SandboxCanStart();
    const TWebEngineEnvironment environment =
        WebEngineEnvironmentFor(user, canStart, !canStart && WithoutSandboxAllowed());
    if (!environment.notice.isEmpty()) std::fprintf(stderr, "%s\n", environment.notice.constData());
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
    return environment.newsPanel;
}

}  // namespace valdmoor
