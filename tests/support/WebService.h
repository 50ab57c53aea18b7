#pragma once
// An update service running for a test on 127.0.0.1: a web server that serves one folder as
// static files and runs download.php in it. Implementations start in their constructor (they
// return once the server accepts connections, or throw std::runtime_error) and stop in their
// destructor. One test owns one; not for use from several threads at once.

#include <string>

namespace valdmoor::test {

class WebService {
  public:
    virtual ~WebService() = default;
    // "http://127.0.0.1:PORT/": the base address the launcher is given.
    virtual std::string BaseUrl() const = 0;
    // The server's log so far (one line per request where the server writes one), for the
    // messages of failed tests.
    virtual std::string Log() const = 0;
};

}  // namespace valdmoor::test
