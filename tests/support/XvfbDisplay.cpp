#include "XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "ChildProcess.h"

namespace valdmoor::test {

namespace {

constexpr int kDisplayFd = 3;

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecXvfb(int displayPipe, const char* log, pid_t parent) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    // The copy dup2 makes stays open across exec; a pipe that is already there needs telling.
    if (displayPipe == kDisplayFd)
        ::fcntl(kDisplayFd, F_SETFD, 0);
    else
        ::dup2(displayPipe, kDisplayFd);
    const char* argv[] = {"Xvfb", "-displayfd",   "3",    "-nolisten", "tcp", "-screen",
                          "0",    "1280x1024x24", nullptr};
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
}

}  // namespace

XvfbDisplay::XvfbDisplay() : log_(logDir_.Path() / "xvfb.log") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = ::getpid();
    const std::string log = log_.string();
    pid_ = ::fork();
    if (pid_ == 0) ExecXvfb(fds[1], log.c_str(), parent);
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        throw std::runtime_error("fork failed");
    }
    std::string number = ReadDisplayNumber(fds[0]);
    ::close(fds[0]);
    if (number.empty()) {
        Stop();
        throw std::runtime_error("Xvfb did not start: " + ReadLog(log_));
    }
    name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
    Stop();
}

// Xvfb writes the number of the display it took, and a newline, once it accepts clients; it
// closes the pipe without a word when it fails.
std::string XvfbDisplay::ReadDisplayNumber(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR) return {};
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        if (c == '\n') return text;
        if (c < '0' || c > '9') return {};
        text += c;
    }
    return {};
}

// SIGTERM first: Xvfb then removes its lock file and socket.
void XvfbDisplay::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace valdmoor::test
