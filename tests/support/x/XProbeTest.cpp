// The harness against the probe program: windows, shapes and the pointer, input, pictures,
// with and without a window manager and a compositor.

#include <gtest/gtest.h>

#include <QPainter>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "TempTree.h"
#include "XProbeLayout.h"
#include "XSession.h"

namespace valdmoor::test {
namespace {

using namespace std::chrono_literals;
using namespace probe;

// Root coordinates of a point given in the probe's window coordinates.
QPoint OnWindow(QPoint local) {
    // The offset is the window's top left, (200, 150). QRect::center rounds down, so the button's
    // centre (99, 64) becomes (299, 214) on the root.
    return kWindow.topLeft() + local;
}

const QPoint kInButton = OnWindow(kButton.center());
const QPoint kInPanel = OnWindow(kPanel.center());
const QPoint kOnBackdropOnly = OnWindow({200, 200});  // inside the control window, not its mask
const QPoint kInStrip = OnWindow(kStrip.center());
const QPoint kOutside(100, 100);

// Compares red, green and blue one by one, with the limit included, and ignores alpha. A tolerance
// of 0 therefore demands the same colour but not the same QRgb.
bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Prints the whole QRgb with its alpha and without a prefix, so the backdrop's colour reads
// ff2a6e3f.
std::string Hex(QRgb c) {
    std::ostringstream text;
    text << std::hex << c;
    return text.str();
}

// A session with the probe running on it, its two windows mapped.
class ProbeRun {
  public:
    // WithLog reads folder_ while session_ is being initialised, which works because folder_ is
    // declared, and so constructed, before it.
    explicit ProbeRun(XSessionOptions options) : session_(WithLog(options)) {}

    XSession& Session() { return session_; }
    xcb_window_t Backdrop() const { return backdrop_; }
    xcb_window_t Control() const { return control_; }

    // Starts the probe and waits for both windows; returns them, backdrop first.
    std::pair<XWindow, XWindow> Start() {
        std::vector<std::string> environment = session_.Environment();
        // Binds Qt to its X11 plugin, so a setting for another platform cannot put the probe's
        // windows outside this server.
        environment.push_back("QT_QPA_PLATFORM=xcb");
        probe_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{X_PROBE, (folder_.Path() / "record").string()}, session_.Log(),
            environment);
        // The probe records the backdrop's line before the control's, so once "control " is there
        // both ids can be read.
        EXPECT_TRUE(AwaitRecord("control ")) << ReadLog(session_.Log());
        backdrop_ = RecordedId("backdrop ");
        control_ = RecordedId("control ");
        // The ids are recorded right after show(), which does not wait for the server to map
        // anything, hence this second wait. It looks for two windows because both carry the same
        // caption.
        const auto windows = Wait(
            [](const std::vector<XWindow>& w) {
                auto named = WithName(w, kCaption);
                return named.size() == 2 && named[0].mapState == XCB_MAP_STATE_VIEWABLE &&
                       named[1].mapState == XCB_MAP_STATE_VIEWABLE;
            },
            "the probe's two windows");
        // The shared caption cannot tell the two apart, so the recorded ids decide which is
        // returned first, whatever order the list has.
        return {Find(windows, backdrop_), Find(windows, control_)};
    }

    // Adds the log to the error of a wait that ran out. The probe writes its output to the same
    // log as the servers, so a probe that crashed leaves its trace in the message.
    std::vector<XWindow> Wait(const WindowsPredicate& wanted, std::string_view what) {
        try {
            return session_.WaitFor(wanted, 60s, what);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string(e.what()) + "\n" + ReadLog(session_.Log()));
        }
    }

    // Searches the whole record for a piece of text, so a label such as "control " is enough and a
    // line written earlier counts at once. On timeout it returns false, and the caller has to
    // check that.
    bool AwaitRecord(const std::string& line) {
        for (auto end = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms))
            if (Record().find(line) != std::string::npos) return true;
        return false;
    }

    // Windows are mapped before they are painted: waits until the pixel is what is wanted.
    QRgb AwaitPixel(QPoint at, QRgb wanted, int tolerance = 0) {
        QRgb seen = 0;
        for (auto end = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
            seen = session_.PixelAt(at.x(), at.y());
            if (Near(seen, wanted, tolerance)) break;
        }
        return seen;
    }

    static XWindow Find(const std::vector<XWindow>& windows, xcb_window_t id) {
        for (const XWindow& w : windows)
            if (w.id == id) return w;
        // An id that is not listed gives a default XWindow, which leaves it to the test's own
        // expectations to report the mismatch.
        return {};
    }

  private:
    XSessionOptions WithLog(XSessionOptions options) {
        options.log = folder_.Path() / "servers.log";
        return options;
    }
    // Gives an empty string until the probe has first appended to its file, so polling can begin
    // before the file exists.
    std::string Record() const {
        std::error_code missing;
        return std::filesystem::exists(folder_.Path() / "record", missing)
                   ? ReadFile(folder_.Path() / "record")
                   : std::string();
    }
    xcb_window_t RecordedId(const std::string& label) const {
        const std::string record = Record();
        const std::size_t at = record.find(label);
        if (at == std::string::npos) return XCB_WINDOW_NONE;
        // stoul stops at the first character that is no digit, so "backdrop 4194310" followed by a
        // newline and the control's line yields 4194310.
        return static_cast<xcb_window_t>(std::stoul(record.substr(at + label.size())));
    }

    TempTree folder_;  // first made, last removed: it holds the log
    XSession session_;
    std::unique_ptr<ChildProcess> probe_;  // ends before the session
    xcb_window_t backdrop_ = XCB_WINDOW_NONE;
    xcb_window_t control_ = XCB_WINDOW_NONE;
};

struct Desk {
    const char* name;
    bool windowManager;
};
// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the struct's bytes.
void PrintTo(const Desk& desk, std::ostream* out) {
    *out << desk.name;
}

class ProbeOnDesk : public ::testing::TestWithParam<Desk> {};

// The names become the tail of each test's name, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(XSession, ProbeOnDesk,
                         ::testing::Values(Desk{"Bare", false}, Desk{"WindowManager", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ProbeOnDesk, WindowsShapesAndPointerSeenFromOutside) {
    ProbeRun run({.windowManager = GetParam().windowManager});
    auto [backdrop, control] = run.Start();
    XSession& x = run.Session();

    // The clients themselves, never a frame a window manager put around them.
    EXPECT_EQ(backdrop.id, run.Backdrop()) << ToString(x.TopLevels());
    EXPECT_EQ(control.id, run.Control()) << ToString(x.TopLevels());
    EXPECT_EQ(backdrop.geometry, kWindow) << backdrop;
    EXPECT_EQ(control.geometry, kWindow) << control;
    EXPECT_EQ(control.transientFor, backdrop.id) << control;
    EXPECT_EQ(backdrop.transientFor, XCB_WINDOW_NONE) << backdrop;
    EXPECT_TRUE(control.shaped);
    EXPECT_FALSE(backdrop.shaped);
    EXPECT_EQ(backdrop.instance, kApplicationName) << backdrop;
    EXPECT_FALSE(backdrop.className.empty()) << backdrop;

    struct Case {
        const char* where;
        QPoint at;
        xcb_window_t window;
        bool inControlShape;
    };
    // One point for each region. The third lies inside the control window's rectangle but outside
    // its mask, so the pointer there has to fall through to the backdrop.
    const Case cases[] = {
        {"button", kInButton, control.id, true},
        {"panel", kInPanel, control.id, true},
        {"control window outside its mask", kOnBackdropOnly, backdrop.id, false},
        {"strip", kInStrip, backdrop.id, false},
        {"bare root", kOutside, XCB_WINDOW_NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(x.WindowAt(c.at.x(), c.at.y()), c.window);
        EXPECT_EQ(x.ShapeContains(control.id, c.at.x(), c.at.y()), c.inControlShape);
        // The backdrop has no mask, so its shape must agree with its full rectangle, x from 200 to
        // 599 and y from 150 to 449, even under the button and the panel.
        EXPECT_EQ(x.ShapeContains(backdrop.id, c.at.x(), c.at.y()), kWindow.contains(c.at));
    }

    // Checks the error path: the message must carry both the caller's description and the list of
    // windows, which is recognised here by the probe's caption.
    try {
        x.WaitFor([](const auto&) { return false; }, 100ms, "a window that never comes");
        ADD_FAILURE() << "WaitFor returned for a predicate that never holds";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("a window that never comes"), std::string::npos) << what;
        EXPECT_NE(what.find(kCaption), std::string::npos) << what;
    }
}

TEST_P(ProbeOnDesk, DragOnTheBackdropMovesBothWindows) {
    ProbeRun run({.windowManager = GetParam().windowManager});
    run.Start();
    const QPoint by(150, 100);
    // The press has to land where the mask lets it through, or the control window would get it
    // instead of the backdrop's drag handler. The pointer goes from (400, 350) to (550, 450), and
    // the windows' corner from (200, 150) to (350, 250).
    const QPoint to = kOnBackdropOnly + by;
    run.Session().Drag(kOnBackdropOnly.x(), kOnBackdropOnly.y(), to.x(), to.y());
    const QRect moved = kWindow.translated(by);
    run.Wait(
        [&](const std::vector<XWindow>& w) {
            // The control window follows from the backdrop's move event, so for a moment only one
            // of the two may have arrived. The wait ends when both have.
            auto named = WithName(w, kCaption);
            return named.size() == 2 && named[0].geometry == moved && named[1].geometry == moved;
        },
        "both windows moved by 150,100");
}

TEST_P(ProbeOnDesk, ClickReachesTheButtonAndReturnClosesItsBox) {
    ProbeRun run({.windowManager = GetParam().windowManager});
    run.Start();
    XSession& x = run.Session();
    x.Click(kInButton.x(), kInButton.y());
    EXPECT_TRUE(run.AwaitRecord("clicked"));
    // "clicked" is recorded before the box is opened, so it does not prove that the box is there.
    // Dismiss by name returns at once when it finds no such window, so this wait has to come
    // first.
    run.Wait([](const auto& w) { return WithName(w, kBoxTitle).size() == 1; }, "the message box");
    x.Dismiss(kBoxTitle, kKeyReturn, std::chrono::seconds(60));
    // The probe writes this after exec() has returned, which shows that the box's event loop ended
    // and not merely that its window vanished.
    EXPECT_TRUE(run.AwaitRecord("closed"));
}

struct Depth {
    const char* name;
    int bits;
    // Dropping the low three bits changes a channel by at most 7, which a tolerance of 8 covers. A
    // red of 42, for example, is kept as 5 and scales back to 41.
    int tolerance;  // 16 bits keep 5 or 6 bits of each channel
};
void PrintTo(const Depth& depth, std::ostream* out) {
    *out << depth.name;
}

class ProbeScreenshot : public ::testing::TestWithParam<Depth> {};

INSTANTIATE_TEST_SUITE_P(XSession, ProbeScreenshot,
                         ::testing::Values(Depth{"Depth24", 24, 0}, Depth{"Depth16", 16, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ProbeScreenshot, ShowsTheKnownPixels) {
    ProbeRun run({.width = 800, .height = 600, .depth = GetParam().bits});
    run.Start();
    XSession& x = run.Session();
    const int tolerance = GetParam().tolerance;
    // Waiting for these pixels also makes sure that the windows are painted before the pictures
    // below are compared with each other.
    EXPECT_PRED3(Near, run.AwaitPixel(kInButton, kButtonColour, tolerance), kButtonColour,
                 tolerance);
    EXPECT_PRED3(Near, run.AwaitPixel(kInPanel, kPanelColour, tolerance), kPanelColour, tolerance);
    EXPECT_PRED3(Near, run.AwaitPixel(kOnBackdropOnly, kBackdropColour, tolerance), kBackdropColour,
                 tolerance);

    const QImage screen = x.Screenshot();
    EXPECT_EQ(screen.size(), QSize(800, 600));
    EXPECT_EQ(screen.format(), QImage::Format_RGB32);
    // These are two separate reads of the screen, so they are equal only while nothing on it
    // changes in between.
    EXPECT_EQ(x.Grab(kWindow.x(), kWindow.y(), kWindow.width(), kWindow.height()),
              screen.copy(kWindow));
    TempTree folder;
    ASSERT_TRUE(x.SaveScreenshot(folder.Path() / "screen.png"));
    // PNG loses nothing, so the pixels must come back the same. The loader may choose another
    // format, though, and QImage's comparison would then fail without the conversion.
    EXPECT_EQ(QImage(QString::fromStdString((folder.Path() / "screen.png").string()))
                  .convertToFormat(QImage::Format_RGB32),
              screen);
    // The rectangle would end at 810 by 610, beyond the screen's 800 by 600.
    EXPECT_THROW(x.Grab(790, 590, 20, 20), std::runtime_error);
}

TEST(XSessionCompositor, BlendsTheHalfTransparentStripWithWhatIsBehind) {
    ProbeRun run({.windowManager = true, .compositor = Compositor::Xcompmgr});
    XSession& x = run.Session();
    run.Start();
    run.AwaitPixel(kOnBackdropOnly, kBackdropColour);
    // The root as the compositor shows it, beside the window: read before the compositor has
    // painted, it is the server's black, not the compositor's own root tile.
    const QRgb behind = x.PixelAt(kWindow.left() - 20, kInStrip.y());
    // Source-over blending for one channel, rounded to the nearest integer by the added 127. A
    // strip value of 255 over 0 gives 32767 / 255 = 128, and 0 over 100 gives 12827 / 255 = 50.
    auto blend = [](int strip, int below) {
        return (strip * kStripAlpha + below * (255 - kStripAlpha) + 127) / 255;
    };
    const QRgb expected =
        qRgb(blend(qRed(kStripColour), qRed(behind)), blend(qGreen(kStripColour), qGreen(behind)),
             blend(qBlue(kStripColour), qBlue(behind)));
    // The tolerance of 2 leaves room for the rounding done when the strip is painted and again
    // when it is composited.
    const QRgb seen = run.AwaitPixel(kInStrip, expected, 2);
    EXPECT_PRED3(Near, seen, expected, 2) << "seen " << Hex(seen) << ", behind " << Hex(behind);
}

}  // namespace
}  // namespace valdmoor::test
