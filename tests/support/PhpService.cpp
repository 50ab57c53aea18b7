#include "PhpService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace valdmoor::test {
namespace {

// A port the kernel just handed out on 127.0.0.1. Another process may take it before php binds
// it; the caller then sees php fail and asks again.
int PickFreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::vector<char*> EnvironmentWith(std::vector<std::string>& own) {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 24) != "PHP_CLI_SERVER_WORKERS=") env.push_back(*e);
    own.push_back("PHP_CLI_SERVER_WORKERS=4");
    env.push_back(own.back().data());
    env.push_back(nullptr);
    return env;
}

}  // namespace

PhpService::PhpService(const std::filesystem::path& documentRoot) {
    char pattern[] = "/tmp/valdmoor-php-XXXXXX.log";
    int fd = ::mkstemps(pattern, 4);
    if (fd < 0) throw std::runtime_error("cannot create the php log file");
    ::close(fd);
    logPath_ = pattern;
    for (int attempt = 0; attempt < 10; ++attempt)
        if (Start(documentRoot)) return;
    std::string log = Log();
    std::filesystem::remove(logPath_);
    throw std::runtime_error("php -S did not start: " + log);
}

PhpService::~PhpService() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove(logPath_, ignored);
}

std::string PhpService::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string PhpService::Log() const {
    std::ifstream in(logPath_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One try on a fresh port: php in a process group of its own (its workers are not ended with
// it otherwise), stdout and stderr into the log.
bool PhpService::Start(const std::filesystem::path& documentRoot) {
    port_ = PickFreePort();
    if (port_ == 0) return false;
    std::filesystem::resize_file(logPath_, 0);
    std::string address = "127.0.0.1:" + std::to_string(port_);
    std::string root = documentRoot.string();
    std::string php = "php", s = "-S", t = "-t";
    char* argv[] = {php.data(), s.data(), address.data(), t.data(), root.data(), nullptr};
    std::vector<std::string> own;
    std::vector<char*> env = EnvironmentWith(own);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath_.c_str(), O_WRONLY | O_APPEND,
                                     0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    int rc = ::posix_spawnp(&pid_, "php", &actions, &attr, argv, env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot run php (is php-cli installed?)");
    }
    if (WaitUntilListening()) return true;
    Stop();
    return false;
}

// Ready when php says it started on our port and the port accepts; gone when php ended (the
// port was taken meanwhile).
bool PhpService::WaitUntilListening() {
    const std::string started = "(http://127.0.0.1:" + std::to_string(port_) + ") started";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (Log().find(started) != std::string::npos && Accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void PhpService::Stop() {
    if (pid_ <= 0) return;
    // The workers outlive their master on SIGTERM; the whole group goes at once.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace valdmoor::test
