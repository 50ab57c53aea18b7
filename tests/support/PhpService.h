#pragma once
// A PHP built-in web server on a free loopback port for tests: `php -S 127.0.0.1:PORT -t DIR`
// with four workers (PHP_CLI_SERVER_WORKERS=4), so several requests are answered at once.
//
// The constructor returns once the server accepts connections (it throws std::runtime_error when
// php cannot be started); the destructor ends the server and its workers. Its log (one line per
// request) goes to a temporary file outside DIR; Log() returns what it holds so far, for the
// messages of failed tests. Owned by one test; not for use from several threads.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace valdmoor::test {

class PhpService {
  public:
    explicit PhpService(const std::filesystem::path& documentRoot);
    ~PhpService();
    PhpService(const PhpService&) = delete;
    PhpService& operator=(const PhpService&) = delete;

    // "http://127.0.0.1:PORT/": the base address of an update service served from DIR.
    std::string BaseUrl() const;
    int Port() const { return port_; }
    std::string Log() const;

  private:
    bool Start(const std::filesystem::path& documentRoot);
    bool WaitUntilListening();
    void Stop();

    std::filesystem::path logPath_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace valdmoor::test
