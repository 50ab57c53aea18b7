// The launcher on the desktops players have today, seen from outside as in LauncherWindowTest:
// a Wayland compositor (Weston) with and without XWayland, an X screen without a compositing
// manager and one with xcompmgr, and scaled screens. Screenshots go to the tests' folder.

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "LauncherSession.h"
#include "WestonSession.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points of the form, in window coordinates at a scale of 1.
constexpr QPoint kCrest(64, 55);          // the backdrop's crest: outside every control
constexpr QPoint kStatusLabel(300, 645);  // lblStatus: a drag area of the control window
constexpr QPoint kStartBtn(742, 630);
// The top-left pixel of StartBtn, transparent in its pictures: cut out of the control window.
constexpr QPoint kStartBtnCorner(642, 607);
// Opaque pixels of the crest and the frame around it, unlike anything else on the screen: where
// a patch of them shows, the picture's origin is known.
constexpr QRect kCrestPatch(44, 30, 40, 50);
// WebsiteBtn's place and a pixel of its caption in its picture (image pack id 1020).
constexpr QPoint kWebsiteBtn(95, 46);
constexpr QPoint kWebsiteCaption(57, 14);

// What the screen shows where no window is (set on the root window; compositors paint their
// own): not black, so that see-through and black differ.
const QRgb kRootColour = qRgb(0x3a, 0x7d, 0x44);

// A game whose update is over in moments, for tests that wait for its end.
constexpr std::size_t kSmallGame = 1u << 20;

std::string Hex(QRgb colour) {
    std::ostringstream text;
    text << "#" << std::hex << (colour & 0xffffffu);
    return text.str();
}

bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Whether shown is what a scaled drawing of image puts on the screen at its pixel p: that pixel
// (scale 2 repeats pixels), or a blend of it with its neighbours (scale 1.5 interpolates).
bool ShowsPixelOf(QRgb shown, const QImage& image, QPoint p) {
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (int y = p.y() - 1; y <= p.y() + 1; ++y)
        for (int x = p.x() - 1; x <= p.x() + 1; ++x) {
            if (!image.valid(x, y)) continue;
            const QRgb pixel = image.pixel(x, y);
            const int channels[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], channels[c]);
                high[c] = std::max(high[c], channels[c]);
            }
        }
    const int channels[3] = {qRed(shown), qGreen(shown), qBlue(shown)};
    for (int c = 0; c < 3; ++c)
        if (channels[c] < low[c] - 2 || channels[c] > high[c] + 2) return false;
    return true;
}

// A pixel of the picture (8-bit RGBA) composed over an opaque background, as a compositor does.
QRgb Over(QRgb pixel, QRgb background) {
    const int a = qAlpha(pixel);
    auto channel = [a](int source, int below) {
        return (source * a + below * (255 - a) + 127) / 255;
    };
    return qRgb(channel(qRed(pixel), qRed(background)), channel(qGreen(pixel), qGreen(background)),
                channel(qBlue(pixel), qBlue(background)));
}

// Where the picture's origin is on screen, found by the place its patch shows unchanged.
std::optional<QPoint> FindPicture(const QImage& screen, const QImage& picture, const QRect& patch) {
    const QImage s = screen.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y + patch.height() <= s.height(); ++y)
        for (int x = 0; x + patch.width() <= s.width(); ++x) {
            bool same = true;
            for (int v = 0; v < patch.height() && same; ++v)
                for (int u = 0; u < patch.width() && same; ++u)
                    same =
                        Near(s.pixel(x + u, y + v), picture.pixel(patch.x() + u, patch.y() + v), 2);
            if (same) return QPoint(x, y) - patch.topLeft();
        }
    return std::nullopt;
}

// Near each of the picture's corners, along the diagonal, the first pixel whose neighbours are
// all opaque too: points of the backdrop's frame, far apart, outside every control.
std::vector<QPoint> FrameCorners(const QImage& picture) {
    std::vector<QPoint> corners;
    const QPoint far(picture.width() - 1, picture.height() - 1);
    for (const QPoint& corner : {QPoint(0, 0), QPoint(far.x(), 0), QPoint(0, far.y()), far}) {
        const QPoint inward(corner.x() == 0 ? 1 : -1, corner.y() == 0 ? 1 : -1);
        auto opaqueAround = [&](QPoint p) {
            for (int y = p.y() - 1; y <= p.y() + 1; ++y)
                for (int x = p.x() - 1; x <= p.x() + 1; ++x)
                    if (!picture.valid(x, y) || qAlpha(picture.pixel(x, y)) < 255) return false;
            return true;
        };
        QPoint p = corner;
        while (picture.rect().contains(p) && !opaqueAround(p)) p += inward;
        corners.push_back(p);
    }
    return corners;
}

QPoint Scaled(QPoint point, double scale) {
    return QPoint(int(std::floor(point.x() * scale)), int(std::floor(point.y() * scale)));
}

// Waits until the launcher's windows are at one corner, no further than a device pixel from
// wanted (a drag without a window manager moves by whole logical pixels), and answers that
// corner.
std::optional<QPoint> WaitTogetherNear(LauncherSession& session, const LauncherForms& forms,
                                       QPoint wanted) {
    std::optional<QPoint> found;
    WaitUntil(
        [&] {
            const std::vector<XWindow> now = WithName(session.X().TopLevels(), "Valdmoor");
            if (now.size() != (forms.OneWindow() ? 1u : 2u) ||
                now.front().geometry.topLeft() != now.back().geometry.topLeft())
                return false;
            const QPoint d = now[0].geometry.topLeft() - wanted;
            if (std::abs(d.x()) > 1 || std::abs(d.y()) > 1) return false;
            found = now[0].geometry.topLeft();
            return true;
        },
        10s);
    return found;
}

// --- Weston ---

// On Weston, with XWayland or without, the launcher is one Wayland window that paints the
// backdrop beneath its controls. (Weston's X window manager ignores where a client puts its
// windows, so the two-window composition cannot hold together on its XWayland.)
class WestonDesktop : public ::testing::TestWithParam<bool> {};

TEST_P(WestonDesktop, TheLauncherIsOneComposedWindowThatADragMoves) {
    constexpr int kWidth = 1600, kHeight = 1000;
    LauncherSessionOptions options;
    options.screenWidth = kWidth;
    options.screenHeight = kHeight;
    LauncherSession session(options);
    WestonOptions desktop;
    desktop.width = kWidth;
    desktop.height = kHeight;
    desktop.xwayland = GetParam();
    WestonSession weston(session.X(), desktop);
    session.MakeGame(kSmallGame);
    session.StartOn(weston.Environment());

    // Weston places the window itself; it is where the crest shows. Weston draws its pointer on
    // the output, so the pointer waits in the output's far corner, outside every check.
    const QImage picture = BackgroundPicture().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(picture.isNull());
    auto park = [&] { weston.MoveTo(kWidth - 1, kHeight - 1); };
    park();
    std::optional<QPoint> origin;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return (origin = FindPicture(weston.Screenshot(), picture, kCrestPatch)).has_value();
        },
        60s));
    if (GetParam()) {
        EXPECT_TRUE(WithName(weston.TopLevels(), "Valdmoor").empty())
            << ToString(weston.TopLevels());
    }

    // Composed over the desktop: see-through where the picture is, soft edges and shadow
    // blended, nothing black.
    const QRgb desktopColour = desktop.background;
    // (A corner's faint shadow, and the compositor's rounding, may move it by a unit or two.)
    for (const QPoint corner : {QPoint(2, 2), QPoint(picture.width() - 3, picture.height() - 3)}) {
        const QRgb shown = weston.PixelAt(origin->x() + corner.x(), origin->y() + corner.y());
        EXPECT_TRUE(Near(shown, desktopColour, 3)) << Hex(shown) << " " << Hex(desktopColour);
    }
    int softPixels = 0;
    for (int x = 0; x < picture.width(); x += 7) {
        const QPoint p(x, picture.height() / 2);  // across the window, shadow and frame included
        const QRgb pixel = picture.pixel(p);
        if (qAlpha(pixel) == 0 || qAlpha(pixel) == 255) continue;
        ++softPixels;
        const QRgb shown = weston.PixelAt(origin->x() + p.x(), origin->y() + p.y());
        EXPECT_TRUE(Near(shown, Over(pixel, desktopColour), 3))
            << "at " << p.x() << "," << p.y() << ": " << Hex(shown) << " for alpha "
            << qAlpha(pixel);
    }
    EXPECT_GT(softPixels, 2);
    session.Screenshot(GetParam() ? "weston-xwayland" : "weston-wayland");

    // A real drag on the crest, once the launcher is done with its update: Weston moves the
    // window, towards the middle of the output, where the crest stays on it.
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s))
        << session.LauncherLog();
    const QPoint room(kWidth - picture.width(), kHeight - picture.height());
    const QPoint step(origin->x() > room.x() / 2 ? -150 : 150,
                      origin->y() > room.y() / 2 ? -80 : 80);
    const QPoint crest = *origin + kCrest;
    weston.Drag(crest.x(), crest.y(), crest.x() + step.x(), crest.y() + step.y());
    park();
    // On a loaded machine the nested compositor may merge or drop some of the pointer's steps:
    // the window follows the drag's direction, most of its way.
    std::optional<QPoint> moved;
    EXPECT_TRUE(WaitUntil(
        [&] {
            moved = FindPicture(weston.Screenshot(), picture, kCrestPatch);
            if (!moved || *moved == *origin) return false;
            const QPoint by = *moved - *origin;
            return by.x() * step.x() > 0 && by.y() * step.y() > 0 &&
                   std::abs(by.x()) * 2 >= std::abs(step.x()) &&
                   std::abs(by.y()) * 2 >= std::abs(step.y());
        },
        10s))
        << "the window stayed at " << origin->x() << "," << origin->y();
    session.Screenshot(GetParam() ? "weston-xwayland-dragged" : "weston-wayland-dragged");
    EXPECT_TRUE(session.Running()) << session.LauncherLog();
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutXWayland, WestonDesktop, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "XWayland" : "WaylandOnly"; });

// --- X without and with a compositing manager ---

// Waits until the screen shows image's pixel p at point; false when it does not in time.
bool WaitForPixel(LauncherSession& session, QPoint point, const QImage& image, QPoint p,
                  std::chrono::milliseconds timeout = 30s) {
    return WaitUntil(
        [&] { return ShowsPixelOf(session.X().PixelAt(point.x(), point.y()), image, p); }, timeout);
}

// Starts the launcher on the session's screen and waits until both windows have painted: the
// backdrop's crest and WebsiteBtn's caption show.
LauncherForms StartPainted(LauncherSession& session, const QImage& picture, double scale = 1.0,
                           const std::vector<std::string>& environment = {}) {
    session.MakeGame(kSmallGame);
    std::vector<std::string> display = session.X().Environment();
    display.insert(display.end(), environment.begin(), environment.end());
    session.StartOn(display);
    const LauncherForms forms = session.WaitForForms();
    const QPoint origin = forms.backdrop.geometry.topLeft();
    EXPECT_TRUE(WaitForPixel(session, origin + Scaled(kCrest, scale), picture, kCrest))
        << session.LauncherLog();
    const QImage website(QStringLiteral(VALDMOOR_SKIN_PICTURES "/img1020.png"));
    EXPECT_TRUE(WaitForPixel(session, origin + Scaled(kWebsiteBtn + kWebsiteCaption, scale),
                             website, kWebsiteCaption))
        << session.LauncherLog();
    return forms;
}

// The backdrop's rim: a band along the window's edges, narrower than the distance to any
// control, holding the corners, the soft edge and the shadow, and the frame inside them.
constexpr int kRim = 30;

struct RimComparison {
    std::vector<std::string> wrong;  // the first few differences
};

// What a pixel of the picture should show as on screen; nullopt: not compared.
using Expectation = std::function<std::optional<QRgb>(QRgb)>;

// Compares the rim on screen with expected(picture pixel), pixel by pixel.
RimComparison CompareRim(LauncherSession& session, const XWindow& backdrop, const QImage& picture,
                         const Expectation& expected) {
    const QImage shown = session.X().Grab(backdrop.geometry.x(), backdrop.geometry.y(),
                                          picture.width(), picture.height());
    const QRect inside = picture.rect().adjusted(kRim, kRim, -kRim, -kRim);
    RimComparison result;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (inside.contains(x, y)) continue;
            const QRgb pixel = picture.pixel(x, y);
            const std::optional<QRgb> expectation = expected(pixel);
            if (!expectation) continue;
            const QRgb want = *expectation;
            if (Near(shown.pixel(x, y), want, 2) || result.wrong.size() >= 5) continue;
            std::ostringstream line;
            line << x << "," << y << " (alpha " << qAlpha(pixel) << "): " << Hex(shown.pixel(x, y))
                 << ", not " << Hex(want);
            result.wrong.push_back(line.str());
        }
    return result;
}

// Waits until the rim shows what is expected (the X server may show a window's new content a
// moment after it was drawn), and fails with the differences there were when it does not.
void ExpectRim(LauncherSession& session, const XWindow& backdrop, const QImage& picture,
               const Expectation& expected) {
    RimComparison last;
    const bool shown = WaitUntil(
        [&] { return (last = CompareRim(session, backdrop, picture, expected)).wrong.empty(); },
        10s);
    std::string lines;
    for (const std::string& line : last.wrong) lines += "\n  " + line;
    EXPECT_TRUE(shown) << "pixels of the rim differ, for example:" << lines;
}

// What a screen without a compositing manager shows of a picture pixel: the opaque body as it
// is, and the root behind everything else (the soft edge and the shadow, which would leave a
// dark, ragged fringe around the body).
QRgb HardEdge(QRgb pixel) {
    return qAlpha(pixel) == 255 ? pixel : kRootColour;
}

// Without a compositing manager per-pixel alpha would show black; only the backdrop's opaque
// body shows instead, so its corners, edges and shadow show the root window behind.
TEST(PlainX, WithoutACompositorTheBackdropsEdgeIsHardAndSeeThrough) {
    LauncherSession session;
    session.X().SetRootColour(kRootColour);
    const QImage picture = BackgroundPicture().convertToFormat(QImage::Format_ARGB32);
    const LauncherForms forms = StartPainted(session, picture);
    ExpectRim(session, forms.backdrop, picture, HardEdge);
    session.Screenshot("plain-x-hard-edge");
    const QPoint corner = forms.backdrop.geometry.topLeft() + QPoint(1, 1);
    EXPECT_EQ(session.X().WindowAt(corner.x(), corner.y()), XCB_WINDOW_NONE);
}

// The pixels of a band around the window, outside it, that do not show what is behind (a
// compositor's own shadow would lie there); the first few.
std::vector<std::string> ShadedAround(LauncherSession& session, const QRect& window, QRgb behind) {
    constexpr int kBand = 24;
    const QImage screen = session.X().Screenshot();
    const QRect band = window.adjusted(-kBand, -kBand, kBand, kBand) & screen.rect();
    std::vector<std::string> shaded;
    for (int y = band.top(); y <= band.bottom() && shaded.size() < 5; ++y)
        for (int x = band.left(); x <= band.right() && shaded.size() < 5; ++x) {
            if (window.contains(x, y) || Near(screen.pixel(x, y), behind, 2)) continue;
            shaded.push_back(std::to_string(x - window.x()) + "," + std::to_string(y - window.y()) +
                             ": " + Hex(screen.pixel(x, y)));
        }
    return shaded;
}

class PlainXCompositor : public ::testing::TestWithParam<Compositor> {};

// With xcompmgr, with or without its drop shadows, the backdrop's soft edges and shadow are
// blended over what is behind it, and no shadow of the compositor's lies around the window.
TEST_P(PlainXCompositor, TheBackdropsSoftEdgeIsBlended) {
    LauncherSessionOptions options;
    options.compositor = GetParam();
    LauncherSession session(options);
    const QImage picture = BackgroundPicture().convertToFormat(QImage::Format_ARGB32);
    const LauncherForms forms = StartPainted(session, picture);
    // The compositor paints the root itself; the window is centred, the screen's corner is bare.
    const QRgb behind = session.X().PixelAt(2, 2);
    ExpectRim(session, forms.backdrop, picture,
              [behind](QRgb pixel) { return Over(pixel, behind); });
    std::vector<std::string> shaded;
    EXPECT_TRUE(WaitUntil(
        [&] { return (shaded = ShadedAround(session, forms.backdrop.geometry, behind)).empty(); },
        10s))
        << "around the window: " << ::testing::PrintToString(shaded);
    session.Screenshot(GetParam() == Compositor::Xcompmgr ? "plain-x-compositor-soft-edge"
                                                          : "plain-x-compositor-shadows-soft-edge");
}

INSTANTIATE_TEST_SUITE_P(XcompmgrWithAndWithoutShadows, PlainXCompositor,
                         ::testing::Values(Compositor::Xcompmgr, Compositor::XcompmgrShadows),
                         [](const auto& info) {
                             return info.param == Compositor::Xcompmgr ? "Xcompmgr"
                                                                       : "XcompmgrShadows";
                         });

// --- a window manager, with and without a compositing manager ---

// What the screen shows of a picture pixel: blended over what is behind where a compositing
// manager runs (no shadow of the compositor's shows through the translucent pixels), the hard
// edge where none does.
Expectation OnScreenPixel(Compositor compositor, QRgb behind) {
    if (compositor == Compositor::None) return [](QRgb pixel) { return HardEdge(pixel); };
    return [behind](QRgb pixel) { return Over(pixel, behind); };
}

// Close-ups of the window's four corners (each 64 px, drawn 6 times as large, side by side), to
// look at.
void SaveCorners(LauncherSession& session, const QRect& window, const std::string& name) {
    constexpr int kSize = 64, kZoom = 6;
    const QImage screen = session.X().Screenshot();
    QImage sheet(4 * kSize * kZoom, kSize * kZoom, QImage::Format_RGB32);
    const QPoint corners[] = {window.topLeft(), QPoint(window.right() - kSize + 1, window.top()),
                              QPoint(window.left(), window.bottom() - kSize + 1),
                              window.bottomRight() - QPoint(kSize - 1, kSize - 1)};
    for (int i = 0; i < 4; ++i) {
        const QImage tile = screen.copy(QRect(corners[i], QSize(kSize, kSize)));
        for (int y = 0; y < sheet.height(); ++y)
            for (int x = 0; x < kSize * kZoom; ++x)
                sheet.setPixel(i * kSize * kZoom + x, y, tile.pixel(x / kZoom, y / kZoom));
    }
    fs::create_directories(VALDMOOR_SCREENSHOTS);
    sheet.save(QString::fromStdString(std::string(VALDMOOR_SCREENSHOTS "/") + name + ".png"));
}

// Whether screen shows the skin and the controls at one origin: the crest (backdrop) and
// WebsiteBtn's caption and StartBtn's face (controls).
std::string SkinAndControlsAt(const QImage& screen, const QImage& picture, QPoint origin) {
    const QImage website(QStringLiteral(VALDMOOR_SKIN_PICTURES "/img1020.png"));
    std::string wrong;
    for (int v = 0; v < kCrestPatch.height(); v += 5)
        for (int u = 0; u < kCrestPatch.width(); u += 5) {
            const QPoint p = kCrestPatch.topLeft() + QPoint(u, v);
            if (!Near(screen.pixel(origin + p), picture.pixel(p), 2)) wrong = "the crest";
        }
    if (!ShowsPixelOf(screen.pixel(origin + kWebsiteBtn + kWebsiteCaption), website,
                      kWebsiteCaption))
        wrong += " WebsiteBtn";
    return wrong;
}

struct Desktop {
    const char* name;
    Compositor compositor;
};

void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << desktop.name;
}

class WindowManagerDesktop : public ::testing::TestWithParam<Desktop> {};

// Under a window manager the launcher is one window holding the skin and the controls, with the
// skin's own soft edges (blended) or its hard edge (no compositor) and no shadow of the
// compositor's; a drag moves it whole, so in the middle of the drag both show together.
TEST_P(WindowManagerDesktop, OneWindowWithTheSkinsOwnEdgesMovesWhole) {
    const Desktop& desktop = GetParam();
    LauncherSessionOptions options;
    options.windowManager = true;
    options.compositor = desktop.compositor;
    LauncherSession session(options);
    session.X().SetRootColour(kRootColour);
    const QImage picture = BackgroundPicture().convertToFormat(QImage::Format_ARGB32);
    const LauncherForms forms = StartPainted(session, picture);
    ASSERT_TRUE(forms.OneWindow()) << ToString(session.X().TopLevels());
    // A compositor paints the root itself; the window is centred, the screen's corner is bare.
    const QRgb behind =
        desktop.compositor == Compositor::None ? kRootColour : session.X().PixelAt(2, 2);
    ExpectRim(session, forms.backdrop, picture, OnScreenPixel(desktop.compositor, behind));
    std::vector<std::string> shaded;
    EXPECT_TRUE(WaitUntil(
        [&] { return (shaded = ShadedAround(session, forms.backdrop.geometry, behind)).empty(); },
        10s))
        << "around the window: " << ::testing::PrintToString(shaded);
    session.Screenshot(std::string("desktop-") + desktop.name);
    SaveCorners(session, forms.backdrop.geometry,
                std::string("desktop-") + desktop.name + "-corners");

    // A drag on the crest, held half-way: the window manager moves the window as the pointer
    // goes.
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s))
        << session.LauncherLog();
    ASSERT_TRUE(WaitUntilPlayOffered(session, forms.control)) << session.LauncherLog();
    const QPoint origin = forms.backdrop.geometry.topLeft();
    const QPoint crest = origin + kCrest;
    const QPoint step(120, 60);
    XSession& x = session.X();
    // Paced as XSession::Drag paces a drag: nothing outside the launcher and the window manager
    // shows when the manager has taken the pointer after the press, and motion before that
    // reaches the launcher instead. Where the window got to is then waited for.
    x.MoveTo(crest.x(), crest.y());
    x.Press();
    std::this_thread::sleep_for(100ms);
    for (int i = 1; i <= 5; ++i) {
        x.MoveTo(crest.x() + step.x() * i / 10, crest.y() + step.y() * i / 10);
        std::this_thread::sleep_for(20ms);
    }
    const QPoint half = origin + step / 2;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto now = WithName(x.TopLevels(), "Valdmoor");
            return now.size() == 1 && now[0].geometry.topLeft() == half;
        },
        10s))
        << ToString(x.TopLevels());
    std::string apart;
    EXPECT_TRUE(WaitUntil(
        [&] { return (apart = SkinAndControlsAt(x.Screenshot(), picture, half)).empty(); }, 10s))
        << "in the middle of the drag, not at the window's corner: " << apart;
    session.Screenshot(std::string("desktop-") + desktop.name + "-mid-drag");
    for (int i = 6; i <= 10; ++i) {
        x.MoveTo(crest.x() + step.x() * i / 10, crest.y() + step.y() * i / 10);
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(100ms);
    x.Release();
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto now = WithName(x.TopLevels(), "Valdmoor");
            return now.size() == 1 && now[0].geometry.topLeft() == origin + step;
        },
        10s))
        << ToString(x.TopLevels());
    EXPECT_TRUE(WaitUntil(
        [&] { return SkinAndControlsAt(x.Screenshot(), picture, origin + step).empty(); }, 10s));
    session.Screenshot(std::string("desktop-") + desktop.name + "-dragged");
}

// Start after start the skin shows at its own brightness: no start draws it darker than the
// first (the reference), nor than the picture blended over the desktop. (A start with nothing to
// fetch takes about half a second.)
TEST_P(WindowManagerDesktop, EveryStartShowsTheSkinAtItsBrightness) {
    constexpr int kStarts = 20;
    const Desktop& desktop = GetParam();
    LauncherSessionOptions options;
    options.windowManager = true;
    options.compositor = desktop.compositor;
    LauncherSession session(options);
    session.X().SetRootColour(kRootColour);
    session.MakeGame(kSmallGame);
    const QImage picture = BackgroundPicture().convertToFormat(QImage::Format_ARGB32);
    QImage reference;
    for (int start = 1; start <= kStarts; ++start) {
        session.Start();
        const LauncherForms forms = session.WaitForForms();
        const QPoint origin = forms.backdrop.geometry.topLeft();
        ASSERT_TRUE(WaitForPixel(session, origin + kCrest, picture, kCrest))
            << "start " << start << ": " << session.LauncherLog();
        const QRgb behind =
            desktop.compositor == Compositor::None ? kRootColour : session.X().PixelAt(2, 2);
        ExpectRim(session, forms.backdrop, picture, OnScreenPixel(desktop.compositor, behind));
        const QImage shown =
            session.X().Grab(origin.x(), origin.y(), picture.width(), picture.height());
        if (reference.isNull()) {
            reference = shown;
            session.Screenshot(std::string("desktop-") + desktop.name + "-start-reference");
        }
        // The skin outside the controls and the news panel: the rim and the top bar's middle.
        int darker = 0;
        for (int y = 0; y < picture.height(); y += 3)
            for (int x = 0; x < picture.width(); x += 3) {
                const bool rim = x < kRim || y < kRim || x >= picture.width() - kRim ||
                                 y >= picture.height() - kRim;
                if (!rim && !QRect(600, 40, 350, 40).contains(x, y)) continue;
                const QRgb a = shown.pixel(x, y), b = reference.pixel(x, y);
                if (qGray(a) + 2 < qGray(b)) ++darker;
            }
        EXPECT_EQ(darker, 0) << "start " << start << " draws the skin darker than the first";
        if (darker != 0 || HasFailure())
            session.Screenshot(std::string("desktop-") + desktop.name + "-start-" +
                               std::to_string(start));
        session.Stop();
        ASSERT_TRUE(
            WaitUntil([&] { return WithName(session.X().TopLevels(), "Valdmoor").empty(); }, 10s));
    }
}

INSTANTIATE_TEST_SUITE_P(OpenboxAloneAndWithCompositors, WindowManagerDesktop,
                         ::testing::Values(Desktop{"Openbox", Compositor::None},
                                           Desktop{"OpenboxXcompmgr", Compositor::XcompmgrShadows},
                                           Desktop{"OpenboxPicom", Compositor::PicomShadows}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- scaled screens ---

struct Scaling {
    const char* name;
    std::string resources;                 // the root's RESOURCE_MANAGER
    std::vector<std::string> environment;  // what the desktop exports
    bool windowManager;
    double scale;
};

void PrintTo(const Scaling& scaling, std::ostream* out) {
    *out << scaling.name;
}

class ScaledScreen : public ::testing::TestWithParam<Scaling> {};

// The windows, their shapes, the drag areas and the presses agree in device pixels, and the
// pictures are drawn at the scaled size.
TEST_P(ScaledScreen, WindowsShapesDragsAndClicksAgree) {
    const Scaling& scaling = GetParam();
    LauncherSessionOptions options;
    options.screenWidth = 2600;
    options.screenHeight = 1700;
    options.windowManager = scaling.windowManager;
    LauncherSession session(options);
    session.X().SetRootColour(kRootColour);
    if (!scaling.resources.empty()) session.X().SetResources(scaling.resources);
    const QImage picture = BackgroundPicture().convertToFormat(QImage::Format_ARGB32);
    const LauncherForms forms = StartPainted(session, picture, scaling.scale, scaling.environment);
    const QSize size(int(std::lround(1092 * scaling.scale)), int(std::lround(704 * scaling.scale)));
    EXPECT_EQ(forms.backdrop.geometry.size(), size);
    EXPECT_EQ(forms.control.geometry, forms.backdrop.geometry);

    // Outside the control window's shape the backdrop's picture, drawn over the whole window;
    // inside it the controls (StartPainted saw WebsiteBtn's caption where it belongs), with
    // StartBtn's transparent corner cut out.
    auto at = [&](QPoint local) {
        return forms.backdrop.geometry.topLeft() + Scaled(local, scaling.scale);
    };
    for (const QPoint& p : FrameCorners(picture)) {
        const QPoint screen = at(p);
        EXPECT_EQ(session.X().WindowAt(screen.x(), screen.y()), forms.backdrop.id)
            << p.x() << "," << p.y();
        EXPECT_TRUE(WaitForPixel(session, screen, picture, p, 10s))
            << p.x() << "," << p.y() << ": " << Hex(session.X().PixelAt(screen.x(), screen.y()))
            << " for " << Hex(picture.pixel(p));
    }
    const QPoint seeThrough = at(QPoint(2, 2));
    EXPECT_TRUE(WaitUntil(
        [&] { return session.X().PixelAt(seeThrough.x(), seeThrough.y()) == kRootColour; }, 10s));
    const QPoint start = at(kStartBtn);
    EXPECT_EQ(session.X().WindowAt(start.x(), start.y()), forms.control.id);
    const QPoint corner = at(kStartBtnCorner);
    EXPECT_EQ(session.X().WindowAt(corner.x(), corner.y()), forms.backdrop.id);
    session.Screenshot(std::string("scaled-") + scaling.name);

    // Drags by odd numbers of device pixels, which a window manager follows exactly.
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s))
        << session.LauncherLog();
    ASSERT_TRUE(WaitUntil([&] { return session.NoRunHoldsTheClient(); }, 20s))
        << session.LauncherLog();
    const QPoint label = at(kStatusLabel);
    session.X().Drag(label.x(), label.y(), label.x() - 121, label.y() - 71);
    const std::optional<QPoint> moved =
        WaitTogetherNear(session, forms, forms.backdrop.geometry.topLeft() + QPoint(-121, -71));
    ASSERT_TRUE(moved) << ToString(session.X().TopLevels());
    const QPoint crest = *moved + Scaled(kCrest, scaling.scale);
    session.X().Drag(crest.x(), crest.y(), crest.x() + 201, crest.y() + 91);
    const std::optional<QPoint> movedAgain =
        WaitTogetherNear(session, forms, *moved + QPoint(201, 91));
    ASSERT_TRUE(movedAgain) << ToString(session.X().TopLevels());
    session.Screenshot(std::string("scaled-") + scaling.name + "-dragged");

    // PLAY where it is drawn starts the client.
    const QPoint play = *movedAgain + Scaled(kStartBtn, scaling.scale);
    EXPECT_EQ(session.X().WindowAt(play.x(), play.y()), forms.control.id);
    session.X().Click(play.x(), play.y());
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(session.Home() / "client-started"); }, 20s))
        << session.LauncherLog();
    EXPECT_TRUE(WaitUntil([&] { return !session.Running(); }, 20s));
}

INSTANTIATE_TEST_SUITE_P(
    TwoAndOneAndAHalf, ScaledScreen,
    ::testing::Values(
        Scaling{"XftDpi192WindowManager", "Xft.dpi:\t192\n", {}, true, 2.0},
        Scaling{"QtScaleFactor2", "", {"QT_SCALE_FACTOR=2"}, false, 2.0},
        Scaling{
            "ScreenScaleFactors1_5WindowManager", "", {"QT_SCREEN_SCALE_FACTORS=1.5"}, true, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace valdmoor::test
