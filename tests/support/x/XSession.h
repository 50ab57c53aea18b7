#pragma once
// One X server for one test, seen from outside as a player sees it.
//
// The constructor starts Xvfb on a display number the server picks itself (-displayfd), guarded
// by a fresh cookie and not listening on TCP; then, when asked, a window manager (openbox) and a
// compositor (xcompmgr, or xcompmgr -c or picom -c with drop shadows), each awaited until it
// owns its selection (WM_S0, _NET_WM_CM_S0).
// Failure to start any of them throws std::runtime_error with the end of the servers' log. The
// destructor ends them all, each in its process group, the X server last.
//
// Programs run on the session get Environment(). Everything here runs on the thread that made
// the session; one session per test. Coordinates are root (screen) coordinates.

#include <QImage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"
#include "TempTree.h"
#include "XInput.h"
#include "XWindow.h"

namespace valdmoor::test {

class XConnection;

// A compositing manager: xcompmgr as it starts by default (no shadows), or xcompmgr -c or picom
// -c, with the drop shadows players see and their built-in defaults (picom with an empty
// configuration: none of the user's comes in).
enum class Compositor { None, Xcompmgr, XcompmgrShadows, PicomShadows };
inline void PrintTo(Compositor compositor, std::ostream* out) {
    const char* names[] = {"None", "Xcompmgr", "XcompmgrShadows", "PicomShadows"};
    *out << names[static_cast<int>(compositor)];
}

struct XSessionOptions {
    int width = 1600;
    int height = 1000;
    int depth = 24;                            // 16 or 24
    bool windowManager = false;                // openbox, with a configuration of the session's own
    Compositor compositor = Compositor::None;  // so that per-pixel alpha is composited
    // Where the servers' output goes (appended); empty: a file of the session's that is removed
    // with it (its end is still quoted when a start fails).
    std::filesystem::path log = {};
    // Screens of the display (":N.0", ":N.1", ...), all of the size above; the window manager,
    // the compositor and the session's own connection use screen 0.
    int screens = 1;
};

using WindowsPredicate = std::function<bool(const std::vector<XWindow>&)>;

class XSession {
  public:
    explicit XSession(const XSessionOptions& options = {});
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    std::string Display() const { return display_; }  // ":N"
    // What a program needs to reach the server: DISPLAY and XAUTHORITY, as "NAME=value".
    std::vector<std::string> Environment() const;
    const std::filesystem::path& Log() const { return log_; }

    // Windows (see XWindowTree.h for what counts as a top-level client window).
    std::vector<XWindow> TopLevels();
    bool ShapeContains(xcb_window_t window, int rootX, int rootY);
    // Moves the pointer to the point and answers the top-level client window it is over then,
    // XCB_WINDOW_NONE over the bare root.
    xcb_window_t WindowAt(int rootX, int rootY);
    // Polls TopLevels() until wanted holds and returns what it saw then. Throws
    // std::runtime_error naming `what` and listing the windows there were when time runs out.
    std::vector<XWindow> WaitFor(const WindowsPredicate& wanted, std::chrono::milliseconds timeout,
                                 std::string_view what = "the windows wanted");

    // Pictures of the screen, Format_RGB32.
    QImage Screenshot();
    QImage Grab(int x, int y, int width, int height);
    QRgb PixelAt(int x, int y);
    bool SaveScreenshot(const std::filesystem::path& file);  // format from the file's suffix

    // The root window as programs started afterwards find it: its background colour (what the
    // screen shows where no window is and no compositor paints), and its RESOURCE_MANAGER
    // property, the X resources toolkits read at start ("Xft.dpi:\t192\n" scales them by two).
    void SetRootColour(QRgb colour);
    void SetResources(const std::string& resources);

    // Moves a top-level window as another program would (xdotool windowmove): a ConfigureWindow
    // of its position, on the window itself; returns once the server has processed it (under a
    // window manager, which then decides, the move may come later or not at all).
    void MoveWindow(xcb_window_t window, int rootX, int rootY);

    // Input through XTest. Each returns once the server has processed the events.
    void MoveTo(int x, int y);
    void Press(int button = 1);
    void Release(int button = 1);
    void Click(int x, int y, int button = 1);
    // Presses at from, moves to `to` in `steps` motions with short pauses in between, releases:
    // a drag as a toolkit (or a window manager that took over the pointer) sees one.
    void Drag(int fromX, int fromY, int toX, int toY, int steps = 10);
    // Presses and releases the key of an unshifted keysym: kKeyReturn, kKeyEscape.
    void Key(XKeysym keysym);
    // Answers the window called name (a message box) with keysym until it is gone: the pointer
    // is put over it first (with no window manager the focus follows the pointer), and the key
    // is sent again while the window stays, since a box that has just been mapped may not have
    // the focus yet. Throws std::runtime_error when it is still there after timeout.
    void Dismiss(std::string_view name, XKeysym keysym, std::chrono::milliseconds timeout);
    // The same for one window, until it is no longer mapped.
    void Dismiss(xcb_window_t window, XKeysym keysym, std::chrono::milliseconds timeout);

  private:
    void Start(const XSessionOptions& options);
    void StartServer(const XSessionOptions& options);
    int ReadDisplayNumber(int fd);
    void Connect();
    void StartWindowManager();
    void StartCompositor(Compositor compositor);
    void AwaitSelection(const std::string& selection, ChildProcess& owner,
                        const std::string& program);
    void Shutdown();
    [[noreturn]] void Fail(const std::string& what) const;

    TempTree folder_;  // the cookie's file, the window manager's configuration, the default log
    std::filesystem::path log_;
    std::filesystem::path authority_;
    std::string cookie_;
    std::string display_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<XConnection> x_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::unique_ptr<ChildProcess> compositor_;
};

}  // namespace valdmoor::test
