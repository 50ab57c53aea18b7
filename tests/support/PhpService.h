#pragma once
// PHP's built-in web server on a free loopback port: `php -S 127.0.0.1:PORT -t DIR` with four
// workers (PHP_CLI_SERVER_WORKERS=4), so that several requests are answered at once.
//
// The constructor returns once the server accepts connections (it throws std::runtime_error when
// php cannot be started); the destructor ends the server and its workers. Its log (a line per
// request) goes to a temporary file outside DIR.

#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempTree.h"
#include "WebService.h"

namespace valdmoor::test {

class PhpService : public WebService {
  public:
    explicit PhpService(const std::filesystem::path& documentRoot);

    std::string BaseUrl() const override;
    std::string Log() const override;
    int Port() const { return port_; }

  private:
    bool WaitUntilListening();

    TempTree logDir_;
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> php_;
    int port_ = 0;
};

}  // namespace valdmoor::test
