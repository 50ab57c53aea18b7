#include "WestonSession.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "XWindowTree.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: CI starts fifteen test programs at once, and XWayland starts with its first client.
constexpr auto kStartTimeout = 30s;
constexpr char kSocket[] = "wayland-test";

std::string Tail(const std::string& text, std::size_t size) {
    return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

std::string HexColour(QRgb colour) {
    char text[16];
    std::snprintf(text, sizeof text, "0xff%06x", colour & 0xffffffu);
    return text;
}

// The X display number Weston's XWayland listens on, from its log; -1 while it has not said.
int XWaylandDisplay(const std::string& log) {
    const std::string listening = "xserver listening on display :";
    const std::size_t at = log.find(listening);
    if (at == std::string::npos) return -1;
    const std::size_t digits = at + listening.size();
    if (digits >= log.size() || !std::isdigit(static_cast<unsigned char>(log[digits]))) return -1;
    return std::stoi(log.substr(digits));
}

}  // namespace

WestonSession::WestonSession(XSession& host, const WestonOptions& options) : host_(host) {
    fs::create_directories(folder_.Path() / "runtime");
    fs::permissions(folder_.Path() / "runtime", fs::perms::owner_all);
    WriteConfig(options);
    std::vector<std::string> arguments{"weston",
                                       "--backend=x11-backend.so",
                                       "--use-pixman",
                                       "--width=" + std::to_string(options.width),
                                       "--height=" + std::to_string(options.height),
                                       std::string("--socket=") + kSocket,
                                       "--config=" + (folder_.Path() / "weston.ini").string(),
                                       "--log=" + (folder_.Path() / "weston.log").string(),
                                       "--idle-time=0"};
    if (options.xwayland) arguments.push_back("--xwayland");
    std::vector<std::string> environment = host.Environment();
    environment.push_back("XDG_RUNTIME_DIR=" + (folder_.Path() / "runtime").string());
    // Nothing of the test's own session: Weston would nest in it instead.
    environment.push_back("WAYLAND_DISPLAY=");
    weston_ = std::make_unique<ChildProcess>(arguments, folder_.Path() / "weston.out", environment);
    try {
        AwaitStart(options.xwayland);
        FindOutput(options);
        if (options.xwayland) ConnectToXWayland();
        AlignPointer();
    } catch (...) {
        x_.reset();
        weston_->Stop(3s);
        throw;
    }
}

WestonSession::~WestonSession() {
    x_.reset();
    // SIGTERM first, so Weston ends its XWayland and removes its sockets and lock files.
    weston_->Stop(3s);
}

// The desktop shell without a panel (whose launcher would start a terminal) and without the
// on-screen keyboard, on a plain background.
void WestonSession::WriteConfig(const WestonOptions& options) {
    WriteFile(folder_.Path() / "weston.ini",
              "[shell]\npanel-position=none\nbackground-color=" + HexColour(options.background) +
                  "\nlocking=false\n\n[input-method]\npath=\n");
}

void WestonSession::AwaitStart(bool xwayland) {
    const fs::path socket = folder_.Path() / "runtime" / kSocket;
    const auto deadline = Clock::now() + kStartTimeout;
    for (;;) {
        const bool listening = fs::exists(socket);
        if (xwayland && listening) {
            const int number = XWaylandDisplay(ReadLog(folder_.Path() / "weston.log"));
            if (number >= 0) xDisplay_ = ":" + std::to_string(number);
        }
        if (listening && (!xwayland || !xDisplay_.empty())) return;
        if (!weston_->Running()) Fail("weston ended before it listened");
        if (Clock::now() > deadline) Fail("weston did not listen in time");
        std::this_thread::sleep_for(20ms);
    }
}

// Weston's output is the one window of the host's (no window manager runs there).
void WestonSession::FindOutput(const WestonOptions& options) {
    const std::vector<XWindow> windows = host_.WaitFor(
        [&](const std::vector<XWindow>& all) {
            for (const XWindow& w : all)
                if (w.geometry.size() == QSize(options.width, options.height)) return true;
            return false;
        },
        kStartTimeout, "weston's output window");
    for (const XWindow& w : windows)
        if (w.geometry.size() == QSize(options.width, options.height)) output_ = w.geometry;
}

// Weston starts XWayland for its first X client; the connection waits until it answers.
// XWayland runs without access control (Weston gives it no cookie), so any cookie passes.
void WestonSession::ConnectToXWayland() {
    const auto deadline = Clock::now() + kStartTimeout;
    while (!x_) {
        try {
            x_ = std::make_unique<XConnection>(xDisplay_, std::string(16, '\0'));
        } catch (const std::runtime_error& e) {
            if (!weston_->Running()) Fail("weston ended before XWayland answered");
            if (Clock::now() > deadline) Fail(e.what());
            std::this_thread::sleep_for(50ms);
        }
    }
}

// Weston's x11 backend moves its pointer by the host pointer's relative motions, from wherever
// its own pointer is (the output's top-left at start; entering the window does not set it).
// A move to the output's far corner and back to its origin pins Weston's pointer at the
// origin, where the host's is; from then on the two agree, as long as the host's pointer stays
// inside the output window, which fills the host's screen.
void WestonSession::AlignPointer() {
    host_.MoveTo(output_.right(), output_.bottom());
    host_.MoveTo(output_.left(), output_.top());
}

std::vector<std::string> WestonSession::Environment() const {
    std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + (folder_.Path() / "runtime").string(),
                                         std::string("WAYLAND_DISPLAY=") + kSocket,
                                         "XDG_SESSION_TYPE=wayland"};
    if (!xDisplay_.empty()) environment.push_back("DISPLAY=" + xDisplay_);
    return environment;
}

std::string WestonSession::Log() const {
    return ReadLog(folder_.Path() / "weston.log") + ReadLog(folder_.Path() / "weston.out");
}

std::vector<XWindow> WestonSession::TopLevels() {
    if (!x_) throw std::runtime_error("this Weston session has no XWayland");
    return ListTopLevels(*x_);
}

void WestonSession::MoveTo(int x, int y) {
    host_.MoveTo(output_.x() + x, output_.y() + y);
}

// Aligned again first: a Weston that had only just put up its output when the session aligned
// the pointers may not have seen those moves.
void WestonSession::Drag(int fromX, int fromY, int toX, int toY) {
    AlignPointer();
    host_.Drag(output_.x() + fromX, output_.y() + fromY, output_.x() + toX, output_.y() + toY);
}

QImage WestonSession::Screenshot() {
    return host_.Grab(output_.x(), output_.y(), output_.width(), output_.height());
}

QRgb WestonSession::PixelAt(int x, int y) {
    return host_.PixelAt(output_.x() + x, output_.y() + y);
}

void WestonSession::Fail(const std::string& what) const {
    throw std::runtime_error(what + "\n--- weston's log ---\n" + Tail(Log(), 4000));
}

}  // namespace valdmoor::test
