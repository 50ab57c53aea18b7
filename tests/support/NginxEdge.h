#pragma once
// A CDN edge for a test: nginx running the shipped edge site (service/nginx-edge.conf) on a
// free loopback port, in front of an origin on 127.0.0.1, with its cache, logs and sockets in
// a temporary folder of its own. Throws std::runtime_error from the constructor when nginx does
// not start or the shipped site no longer has a line the test fills in; the destructor ends it.

#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempTree.h"
#include "WebService.h"

namespace valdmoor::test {

class NginxEdge : public WebService {
  public:
    // origin: the origin's base address, "http://127.0.0.1:PORT/".
    explicit NginxEdge(const std::string& origin);

    std::string BaseUrl() const override;
    std::string Log() const override;
    // The edge's own access log (the shipped site's format: status, cache=, origin=).
    std::string AccessLog() const;

  private:
    bool Start(const std::string& originAuthority);

    TempTree dir_;
    std::unique_ptr<ChildProcess> nginx_;
    int port_ = 0;
};

}  // namespace valdmoor::test
