/*
 * Runs a private X server with an optional window manager and compositor, and drives and observes
 * it through one connection of its own. Start goes in a fixed order: authority file, Xvfb,
 * connection, window manager, compositor, where each step relies on the ones before it. Afterwards
 * the public methods are mostly thin calls on that connection, and the waiting ones poll the
 * window list against a deadline. Failures during start go through Fail, which quotes the end of
 * the shared log, and Shutdown takes everything down again in nearly the reverse order.
 */
#include "XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/shape.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <thread>

#include "XAuthority.h"
#include "XConnection.h"
#include "XPicture.h"
#include "XWindowTree.h"

namespace valdmoor::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: CI starts fifteen of these at once.
constexpr auto kStartTimeout = 20s;
constexpr auto kPollPause = 20ms;

// openbox's built-in defaults: new windows are placed and focused, and no mouse or key binding
// takes input. (With a press binding on client windows, such as click-to-focus, openbox grabs
// the button there, and XTest clicks were seen never to reach the Qt windows.)
constexpr char kOpenboxConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"></openbox_config>
)";

// Counts bytes, not characters, and marks a shortened text with leading dots.
std::string Tail(const std::string& text, std::size_t size) {
    return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

// A pipe whose write end the next program started inherits; the read end stays ours.
struct InheritedPipe {
    int read = -1, write = -1;
    InheritedPipe() {
        int fds[2];
        // Both ends start as close-on-exec and the flag is then cleared on the write end alone, so
        // the started program inherits that one and not the read end.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        read = fds[0];
        write = fds[1];
        ::fcntl(write, F_SETFD, 0);
    }
    ~InheritedPipe() {
        CloseWrite();
        ::close(read);
    }
    // Setting the descriptor to -1 makes a second call harmless. The destructor relies on that
    // after StartServer has already closed this end.
    void CloseWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

void Pause(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
}

}  // namespace

// folder_ is declared first in the class, so its path is ready when the log and authority paths
// are derived from it.
XSession::XSession(const XSessionOptions& options)
    : log_(options.log.empty() ? folder_.Path() / "servers.log" : options.log),
      authority_(folder_.Path() / "Xauthority"),
      cookie_(MakeCookie()) {
    try {
        Start(options);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so whatever had
        // already been started is stopped here, in the proper order, before the error goes on.
        Shutdown();
        throw;
    }
}

XSession::~XSession() {
    Shutdown();
}

// The authority file must exist before Xvfb is told to use it, and the connection must be open
// before either manager starts, because AwaitSelection asks the server through it.
void XSession::Start(const XSessionOptions& options) {
    WriteAuthorityFile(authority_, cookie_);
    StartServer(options);
    Connect();
    if (options.windowManager) StartWindowManager();
    if (options.compositor != Compositor::None) StartCompositor(options.compositor);
}

void XSession::StartServer(const XSessionOptions& options) {
    // Builds Xvfb's screen format, for example "1600x1000x24" with the default options.
    const std::string screen = std::to_string(options.width) + "x" +
                               std::to_string(options.height) + "x" + std::to_string(options.depth);
    // The write end is inherited from here until it is closed below; a session is made on one
    // thread, so no other program started meanwhile takes it along.
    InheritedPipe displayFd;
    std::vector<std::string> arguments{"Xvfb", "-displayfd", std::to_string(displayFd.write)};
    // A count below 1 still gives one screen. With two, the arguments are "-screen 0 ..." and
    // "-screen 1 ...", both of the same size.
    for (int number = 0; number < std::max(options.screens, 1); ++number)
        arguments.insert(arguments.end(), {"-screen", std::to_string(number), screen});
    // Without -noreset the server would reset itself whenever its last client disconnects, and
    // lose what had been set on the root window.
    arguments.insert(arguments.end(),
                     {"-nolisten", "tcp", "-auth", authority_.string(), "-noreset"});
    server_ = std::make_unique<ChildProcess>(arguments, log_);
    // As long as this process held the write end, the pipe would never report end of file, and an
    // Xvfb that died early could not be noticed by reading.
    displayFd.CloseWrite();
    display_ = ":" + std::to_string(ReadDisplayNumber(displayFd.read));
}

// Xvfb writes the number, and a newline, once it listens.
int XSession::ReadDisplayNumber(int fd) {
    std::string text;
    const auto deadline = Clock::now() + kStartTimeout;
    // The number may come in pieces, such as "1" and then "04" with the newline, so parsing waits
    // for the newline.
    while (text.find('\n') == std::string::npos) {
        if (Clock::now() > deadline) Fail("Xvfb did not tell its display number in time");
        pollfd wait{fd, POLLIN, 0};
        // The short timeout brings the loop back to the deadline and to the check on the server
        // even when nothing arrives. A poll interrupted by a signal is simply repeated.
        int ready = ::poll(&wait, 1, 100);
        if (ready < 0 && errno != EINTR) Fail("poll failed on Xvfb's display pipe");
        if (ready > 0) {
            char buffer[32];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
            // Zero bytes mean that the write end is closed everywhere, so no number can follow.
            if (n == 0) Fail("Xvfb ended before it told its display number");
        }
        if (!server_->Running()) Fail("Xvfb ended before it told its display number");
    }
    try {
        // stoi ignores the newline at the end. Text without a leading number, or a number too
        // large for int, throws and is reported with the text itself.
        return std::stoi(text);
    } catch (const std::exception&) {
        Fail("Xvfb told no display number but \"" + text + "\"");
    }
}

void XSession::Connect() {
    const auto deadline = Clock::now() + kStartTimeout;
    // A refused connection is retried while the server lives. If the server has ended the loop
    // fails at once, and at the deadline it passes on the last connection error.
    while (!x_) {
        try {
            x_ = std::make_unique<XConnection>(display_, cookie_);
        } catch (const std::runtime_error& e) {
            if (!server_->Running()) Fail("Xvfb ended on " + display_);
            if (Clock::now() > deadline) Fail(e.what());
            Pause(kPollPause);
        }
    }
    // Checked at start, so that a server without the extension fails here with its log and not
    // later in the middle of a test.
    if (!x_->HasExtension(&xcb_shape_id)) Fail("the X server has no SHAPE extension");
    RequireXTest(*x_);
}

void XSession::StartWindowManager() {
    const std::filesystem::path config = folder_.Path() / "openbox-rc.xml";
    WriteFile(config, kOpenboxConfig);
    // Its own configuration and cache folders, so nothing of the user's account comes in.
    std::vector<std::string> environment = Environment();
    environment.push_back("XDG_CONFIG_HOME=" + (folder_.Path() / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (folder_.Path() / "cache").string());
    windowManager_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"openbox", "--sm-disable", "--config-file", config.string()}, log_,
        environment);
    // A window manager takes this selection for screen 0, so once it is owned, programs started on
    // the session find the manager in place.
    AwaitSelection("WM_S0", *windowManager_, "openbox");
}

void XSession::StartCompositor(Compositor compositor) {
    std::vector<std::string> arguments{"xcompmgr"};
    if (compositor == Compositor::XcompmgrShadows) arguments.push_back("-c");
    if (compositor == Compositor::PicomShadows) {
        const std::filesystem::path config = folder_.Path() / "picom.conf";
        WriteFile(config, "");
        // Replaces the whole command, so arguments[0] below names the program that really runs in
        // any error message.
        arguments = {"picom", "-c", "--config", config.string()};
    }
    compositor_ = std::make_unique<ChildProcess>(arguments, log_, Environment());
    AwaitSelection("_NET_WM_CM_S0", *compositor_, arguments[0]);
}

void XSession::AwaitSelection(const std::string& selection, ChildProcess& owner,
                              const std::string& program) {
    const auto deadline = Clock::now() + kStartTimeout;
    // Ownership is tested before the process is, and a program that ended without taking the
    // selection fails at once instead of using up the whole timeout.
    while (x_->SelectionOwner(selection) == XCB_WINDOW_NONE) {
        if (!owner.Running()) Fail(program + " ended before it owned " + selection);
        if (Clock::now() > deadline) Fail(program + " did not own " + selection + " in time");
        Pause(kPollPause);
    }
}

// Each pointer may be null, since this also runs after a start that stopped halfway. The clients
// and the session's own connection go before the server, so none of them sees the server vanish
// beneath it.
void XSession::Shutdown() {
    if (compositor_) compositor_->Stop(1s);
    if (windowManager_) windowManager_->Stop(2s);
    x_.reset();
    // Ended with SIGTERM first, so it removes its socket in /tmp/.X11-unix.
    if (server_) server_->Stop(3s);
    compositor_.reset();
    windowManager_.reset();
    server_.reset();
}

void XSession::Fail(const std::string& what) const {
    throw std::runtime_error(what + "\n--- " + log_.string() + " ---\n" +
                             Tail(ReadLog(log_), 4000));
}

std::vector<std::string> XSession::Environment() const {
    return {"DISPLAY=" + display_, "XAUTHORITY=" + authority_.string()};
}

std::vector<XWindow> XSession::TopLevels() {
    return ListTopLevels(*x_);
}

bool XSession::ShapeContains(xcb_window_t window, int rootX, int rootY) {
    // The qualified name is needed: inside the class, a plain ShapeContains would find this member
    // and not the free function.
    return valdmoor::test::ShapeContains(*x_, window, rootX, rootY);
}

xcb_window_t XSession::WindowAt(int rootX, int rootY) {
    // The query asks what lies under the pointer, so the pointer has to be moved first. It stays
    // at that point afterwards.
    MoveTo(rootX, rootY);
    return ClientUnderPointer(*x_);
}

std::vector<XWindow> XSession::WaitFor(const WindowsPredicate& wanted,
                                       std::chrono::milliseconds timeout, std::string_view what) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The list is read at least once, even with a timeout of zero, and the error shows the
        // very list that the predicate last rejected.
        std::vector<XWindow> windows = TopLevels();
        if (wanted(windows)) return windows;
        if (Clock::now() > deadline)
            throw std::runtime_error("waited " + std::to_string(timeout.count()) + " ms for " +
                                     std::string(what) + " on " + display_ +
                                     "; the windows there were:" + ToString(windows));
        Pause(kPollPause);
    }
}

QImage XSession::Screenshot() {
    return GrabRoot(*x_, 0, 0, x_->Screen().width_in_pixels, x_->Screen().height_in_pixels);
}

QImage XSession::Grab(int x, int y, int width, int height) {
    return GrabRoot(*x_, x, y, width, height);
}

QRgb XSession::PixelAt(int x, int y) {
    return GrabRoot(*x_, x, y, 1, 1).pixel(0, 0);
}

bool XSession::SaveScreenshot(const std::filesystem::path& file) {
    return Screenshot().save(QString::fromStdString(file.string()));
}

void XSession::SetRootColour(QRgb colour) {
    xcb_connection_t* c = x_->Get();
    // X colours have 16 bits per channel. Multiplying by 257 repeats the byte, so 0x80 becomes
    // 0x8080 and 255 becomes the full 65535.
    auto allocated = x_->Ask(
        xcb_alloc_color(c, x_->Screen().default_colormap, static_cast<uint16_t>(qRed(colour) * 257),
                        static_cast<uint16_t>(qGreen(colour) * 257),
                        static_cast<uint16_t>(qBlue(colour) * 257)),
        xcb_alloc_color_reply);
    if (!allocated) Fail("the X server gave no pixel for the root's colour");
    const uint32_t pixel = allocated->pixel;
    xcb_change_window_attributes(c, x_->Root(), XCB_CW_BACK_PIXEL, &pixel);
    // Changing the background does not repaint what is already shown, so the root is cleared. A
    // width and height of 0 reach to the window's far edges.
    xcb_clear_area(c, 0, x_->Root(), 0, 0, 0, 0);
    x_->Sync();
}

void XSession::SetResources(const std::string& resources) {
    xcb_change_property(x_->Get(), XCB_PROP_MODE_REPLACE, x_->Root(), x_->Atom("RESOURCE_MANAGER"),
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(resources.size()),
                        resources.data());
    x_->Sync();
}

void XSession::MoveWindow(xcb_window_t window, int rootX, int rootY) {
    // The values must stand in the order of the mask's bits, x before y. A negative coordinate
    // survives the cast, because the server reads the low 16 bits as a signed number.
    const uint32_t position[] = {static_cast<uint32_t>(rootX), static_cast<uint32_t>(rootY)};
    xcb_configure_window(x_->Get(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    x_->Sync();
}

void XSession::MoveTo(int x, int y) {
    FakeMotion(*x_, x, y);
}
void XSession::Press(int button) {
    FakeButton(*x_, true, button);
}
void XSession::Release(int button) {
    FakeButton(*x_, false, button);
}

void XSession::Click(int x, int y, int button) {
    MoveTo(x, y);
    Press(button);
    Release(button);
}

void XSession::Drag(int fromX, int fromY, int toX, int toY, int steps) {
    // The pauses let a toolkit read the press and, when it hands the move to the window
    // manager, let the manager take the pointer before it moves and before the release.
    MoveTo(fromX, fromY);
    Press(1);
    Pause(100ms);
    // With no steps the loop would not run, and the button would be released where it was pressed.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the steps even and makes the last one land exactly on
        // the target. From 400 to 550 in ten steps, x goes 415, 430 and so on up to 550.
        MoveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
        Pause(kPollPause);
    }
    Pause(100ms);
    Release(1);
}

void XSession::Key(XKeysym keysym) {
    FakeKey(*x_, keysym);
}

void XSession::Dismiss(std::string_view name, XKeysym keysym, std::chrono::milliseconds timeout) {
    // Returns at once when no window has the name, so a caller must first wait for the window to
    // appear. Among several it takes the last in the list and then follows that one by id.
    const std::vector<XWindow> named = WithName(TopLevels(), name);
    if (!named.empty()) Dismiss(named.back().id, keysym, timeout);
}

void XSession::Dismiss(xcb_window_t window, XKeysym keysym, std::chrono::milliseconds timeout) {
    // Lists the windows afresh on each call. A window that was destroyed and one that was merely
    // unmapped both count as gone.
    const auto shown = [&]() -> std::optional<XWindow> {
        for (const XWindow& w : TopLevels())
            if (w.id == window && w.mapState == XCB_MAP_STATE_VIEWABLE) return w;
        return std::nullopt;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<XWindow> box = shown();
        if (!box) return;
        // The position is taken anew in each round, so the pointer still lands on a window that
        // has been moved since the last key.
        MoveTo(box->geometry.center().x(), box->geometry.center().y());
        Key(keysym);
        // Gives the window half a second to react before the key is sent again, and leaves early
        // once it is gone, so that no further key reaches whatever has the focus next.
        const auto retry = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < retry && shown())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Looks once more after the deadline, so a window that closed at the last moment is no error.
    // With a timeout of zero no key is sent and this check alone decides.
    if (shown())
        throw std::runtime_error("window " + std::to_string(window) + " still open on " + display_ +
                                 " after " + std::to_string(timeout.count()) + " ms:\n" +
                                 ToString(TopLevels()));
}

}  // namespace valdmoor::test
