#pragma once
// A Wayland desktop for one test: Weston with its desktop shell (no panel, a plain background
// colour, no screen lock), nested as the one window of the test's X server through its x11
// backend and pixman renderer, optionally with XWayland for X clients.
//
// Weston takes its pointer and keyboard from the host X server and shows its output in a window
// there, so input goes in through the host's XTest and pictures come out of the host's screen;
// XWayland's display is only looked at. The constructor waits until Weston listens (and XWayland
// answers) and throws std::runtime_error with the end of Weston's log when it does not. The
// destructor ends Weston and what it started. One session per test, on the thread that made it.

#include <QImage>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempTree.h"
#include "XConnection.h"
#include "XSession.h"
#include "XWindow.h"

namespace valdmoor::test {

struct WestonOptions {
    // The output's size, which must be the host screen's: the output window fills it, so the
    // host's pointer never leaves it (see AlignPointer).
    int width = 1600;
    int height = 1000;
    bool xwayland = true;
    QRgb background = qRgb(0x2e, 0x6b, 0x8f);
};

class WestonSession {
  public:
    WestonSession(XSession& host, const WestonOptions& options = {});
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // What a program of the Wayland session gets, as "NAME=value": XDG_RUNTIME_DIR,
    // WAYLAND_DISPLAY and XDG_SESSION_TYPE=wayland, as a real session sets them, and DISPLAY
    // when XWayland runs.
    std::vector<std::string> Environment() const;
    std::string XDisplay() const { return xDisplay_; }  // ":N", empty without XWayland
    std::string Log() const;

    // XWayland's top-level windows (see XWindowTree.h), in the output's coordinates. Throws
    // std::runtime_error without XWayland.
    std::vector<XWindow> TopLevels();

    // Input and pictures in output coordinates, through the host.
    void MoveTo(int x, int y);
    void Drag(int fromX, int fromY, int toX, int toY);
    QImage Screenshot();
    QRgb PixelAt(int x, int y);

  private:
    XSession& host_;
    TempTree folder_;  // the runtime folder, the configuration, the log
    std::string xDisplay_;
    QRect output_;  // the output window in host coordinates
    std::unique_ptr<ChildProcess> weston_;
    std::unique_ptr<XConnection> x_;

    void WriteConfig(const WestonOptions& options);
    void AwaitStart(bool xwayland);
    void FindOutput(const WestonOptions& options);
    void ConnectToXWayland();
    void AlignPointer();
    [[noreturn]] void Fail(const std::string& what) const;
};

}  // namespace valdmoor::test
