#pragma once
// A server program started for a test in a process group of its own, with stdin from /dev/null
// and stdout and stderr appended to a log file. The destructor kills the whole group (servers
// such as php -S and php-fpm leave their workers running when only the master ends) and reaps
// the program. Also: picking a free loopback port and probing it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace valdmoor::test {

struct ChildOptions {
    std::vector<std::string> arguments;  // arguments[0] is looked up in PATH
    std::filesystem::path log;
    std::vector<std::string> environment;  // "NAME=value" entries, added or replacing
    // False: the program gets only `environment`, not the test's own (as a player's program
    // would, without the variables a test run sets for itself).
    bool inheritEnvironment = true;
    std::filesystem::path workingFolder;  // empty: the test's own
};

class ChildProcess {
  public:
    // Runs arguments[0] (looked up in PATH) with extra "NAME=value" entries added to the
    // environment. Throws std::runtime_error when it cannot be started.
    ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                 const std::vector<std::string>& environment = {});
    explicit ChildProcess(const ChildOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running();  // false once the program has ended on its own
    // The exit status once Running() has seen the program end by itself; -1 before, or when it
    // ended on a signal.
    int ExitStatus() const { return exitStatus_; }
    // Asks the group to end (SIGTERM) and waits up to `grace` for the program, then kills what is
    // left of the group and reaps the program; for servers that remove their sockets and lock
    // files on the way out. The destructor then has nothing left to do.
    void Stop(std::chrono::milliseconds grace);

  private:
    pid_t pid_ = -1;
    int exitStatus_ = -1;
};

// A port the kernel just handed out on 127.0.0.1 (0 when none); another process may take it
// before the caller binds it, so callers retry when their server cannot listen.
int PickFreePort();
// True when something accepts connections on 127.0.0.1:port.
bool Accepts(int port);
// The file's content, empty when it cannot be read.
std::string ReadLog(const std::filesystem::path& log);

}  // namespace valdmoor::test
