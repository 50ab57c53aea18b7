#pragma once
// A loopback address that takes connections and never answers: the kernel completes each
// handshake into the listen queue and nothing ever reads. A launcher branded for it stops its
// update run at the manifest request, with its first status text on screen for as long as it
// runs. Owned by one thread; the socket closes with the object.

#include <string>

namespace valdmoor::bench {

class StalledService {
  public:
    StalledService();  // throws std::runtime_error when no loopback port can be had
    ~StalledService();
    StalledService(const StalledService&) = delete;
    StalledService& operator=(const StalledService&) = delete;

    std::string BaseUrl() const;  // "http://127.0.0.1:PORT/"

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace valdmoor::bench
