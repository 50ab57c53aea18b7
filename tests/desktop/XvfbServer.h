#pragma once
// A virtual X server for one test, on a display number the server picks itself among the free
// ones (-displayfd), so parallel tests never collide. Started in a process group of its own and
// ended with SIGTERM (so it removes its socket and lock file), then SIGKILL if it lingers.

#include <sys/types.h>

#include <QByteArray>

namespace valdmoor::test {

class XvfbServer {
  public:
    // screens: how many screens the display has (":N.0", ":N.1", ...). Throws
    // std::runtime_error when the server does not come up.
    explicit XvfbServer(int screens = 1);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", the value for DISPLAY.
    const QByteArray& Display() const { return FDisplay; }

  private:
    void Stop();

    pid_t FPid = -1;
    QByteArray FDisplay;
};

// A DISPLAY value that no X server answers on now.
QByteArray UnusedDisplay();

}  // namespace valdmoor::test
