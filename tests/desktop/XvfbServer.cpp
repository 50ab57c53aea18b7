#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace valdmoor::test {
namespace {

constexpr int kDisplayFd = 3;  // where the server writes its display number

// Reads the display number the server prints on its -displayfd descriptor.
QByteArray ReadDisplayNumber(int fd, int timeoutMs) {
    QByteArray number;
    const QDeadlineTimer deadline(timeoutMs);
    while (!number.endsWith('\n')) {
        pollfd ready{fd, POLLIN, 0};
        const int remaining = static_cast<int>(deadline.remainingTime());
        if (remaining <= 0 || ::poll(&ready, 1, remaining) <= 0) return {};
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        number.append(buffer, n);
    }
    return number.trimmed();
}

bool Ended(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

XvfbServer::XvfbServer(int screens) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-nolisten",
                                  "tcp"};
    for (int screen = 0; screen < screens; ++screen) {
        args.push_back("-screen");
        args.push_back(std::to_string(screen));
        args.push_back("320x240x24");
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kDisplayFd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = ::posix_spawnp(&FPid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        FPid = -1;
        throw std::runtime_error("cannot start Xvfb");
    }
    const QByteArray number = ReadDisplayNumber(pipeFds[0], 30000);
    ::close(pipeFds[0]);
    if (number.isEmpty()) {
        Stop();
        throw std::runtime_error("Xvfb did not report a display");
    }
    FDisplay = ':' + number;
}

XvfbServer::~XvfbServer() {
    Stop();
}

void XvfbServer::Stop() {
    if (FPid <= 0) return;
    ::kill(-FPid, SIGTERM);
    const QDeadlineTimer deadline(5000);
    while (!Ended(FPid)) {
        if (deadline.hasExpired()) {
            ::kill(-FPid, SIGKILL);
            int status = 0;
            ::waitpid(FPid, &status, 0);
            break;
        }
        QThread::msleep(10);
    }
    FPid = -1;
}

QByteArray UnusedDisplay() {
    for (int number = 5000;; ++number) {
        const QString n = QString::number(number);
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return ':' + n.toLatin1();
    }
}

}  // namespace valdmoor::test
