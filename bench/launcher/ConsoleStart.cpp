/*
 * Spawns the command with its stdout on a pipe, reads up to the first newline and then to the end
 * of the stream, and notes the time at both points before checking the exit status. Pipe and Child
 * live on TimeConsoleStart's stack, so an exception anywhere in between unwinds through Child,
 * which ends the process, and then through Pipe, which closes the descriptors. A single deadline,
 * counted from the start, spans both reading phases.
 */
#include "ConsoleStart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace valdmoor::bench {

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The updater's process group, killed and reaped on every way out.
class Child {
  public:
    Child(const ConsoleCommand& command, int stdoutFd);
    ~Child() {
        // Reap sets pid_ to -1, so after a normal end nothing is signalled, not even a process
        // that has since been given the same number. The negative pid below addresses the whole
        // group.
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            Reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Waits for the program and answers its exit status, -1 when a signal ended it.
    int Reap() {
        int status = 0;
        // A signal handled by the bench interrupts the wait without the child having ended, so the
        // call is repeated.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
};

Child::Child(const ConsoleCommand& command, int stdoutFd) {
    // posix_spawn wants arrays of non-const char pointers closed by a null, so they point into
    // local copies, which must live until the call returns.
    std::vector<std::string> args = command.arguments;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = command.environment;
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pipe's own descriptors are close-on-exec, but the copy made by dup2 is not, so the
    // program keeps just its stdout.
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, command.log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's pid, which is what lets the destructor
    // kill by -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
    // The error number comes back as the result rather than in errno, and argv[0] is used as a
    // path without a PATH search.
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // The pid is unspecified after a failed spawn.
        pid_ = -1;
        throw std::runtime_error("cannot run " + command.arguments.at(0));
    }
}

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        CloseWrite();
        ::close(read);
    }
    // May be called twice: the -1 keeps the destructor from closing the descriptor again.
    void CloseWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// Reads one chunk within the time left; false at the end of the stream.
bool ReadChunk(int fd, std::string& into, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Fractions of a millisecond are dropped, so 0.9 ms left counts as timed out. It also
        // keeps negative values from poll, which would take them as no limit.
        if (left.count() <= 0) throw std::runtime_error("timed out");
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
        // After a timeout or an interruption the loop works out the time left afresh, so the
        // deadline does not move.
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
}

}  // namespace

ConsoleTimes TimeConsoleStart(const ConsoleCommand& command) {
    Pipe out;
    ConsoleTimes times;
    const Clock::time_point start = Clock::now();
    Child child(command, out.write);
    // While the bench itself held a write end, reading would not reach the end of the stream.
    out.CloseWrite();
    const Clock::time_point deadline = start + command.timeout;
    bool open = true;
    try {
        // Ends at a newline or at the end of the stream; in the latter case the check after Reap
        // throws.
        while (open && times.output.find('\n') == std::string::npos)
            open = ReadChunk(out.read, times.output, deadline);
        times.firstLine = MillisecondsSince(start);
        while (open) open = ReadChunk(out.read, times.output, deadline);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(command.arguments.at(0) + ": " + e.what() +
                                 "; its output so far: " + times.output);
    }
    const int status = child.Reap();
    times.exit = MillisecondsSince(start);
    if (times.output.find('\n') == std::string::npos || status != 0)
        throw std::runtime_error(command.arguments.at(0) + " ended with status " +
                                 std::to_string(status) + " after printing: " + times.output);
    return times;
}

}  // namespace valdmoor::bench
