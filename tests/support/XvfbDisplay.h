#pragma once
// A private X server for one test program: Xvfb on a display number it picks itself
// (-displayfd), so parallel test programs never compete for one. The constructor returns once
// the server accepts clients and throws std::runtime_error when it cannot start; the
// destructor ends it. The server also ends when the thread that started it dies, so a crashed
// test leaves no X server behind. Start it before the program has other threads.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "TempTree.h"

namespace valdmoor::test {

class XvfbDisplay {
  public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The value for DISPLAY, such as ":3".
    const std::string& Name() const { return name_; }

  private:
    TempTree logDir_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::string name_;

    std::string ReadDisplayNumber(int fd);
    void Stop();
};

}  // namespace valdmoor::test
