#pragma once
// The production layout on a free loopback port: nginx and PHP-FPM running the shipped site and
// pool (service/nginx-site.conf, service/php-fpm-pool.conf) with the test's port, DIR as the
// tree and a socket of its own filled in. Configuration, sockets and logs live in a temporary
// folder outside DIR. Run as root (as in CI), nginx's workers and PHP-FPM run as root too, so
// that they can read the test's private temporary folders.
//
// Throws std::runtime_error from the constructor when nginx or php-fpm is missing or does not
// start, or a shipped file no longer has a line the test fills in; the destructor ends both.

#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempTree.h"
#include "WebService.h"

namespace valdmoor::test {

class NginxFpmService : public WebService {
  public:
    explicit NginxFpmService(const std::filesystem::path& documentRoot);

    std::string BaseUrl() const override;
    std::string Log() const override;
    // nginx's access log alone: one line per request, as Debian's combined format writes it.
    std::string AccessLog() const;

    // Where php-fpm is on this machine ("" when it is not installed).
    static std::string FpmProgram();

  private:
    void StartFpm();
    bool StartSite(const std::filesystem::path& documentRoot);

    TempTree dir_;
    std::unique_ptr<ChildProcess> fpm_;
    std::unique_ptr<ChildProcess> nginx_;
    int port_ = 0;
};

}  // namespace valdmoor::test
