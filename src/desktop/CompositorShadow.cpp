#include "desktop/CompositorShadow.h"

#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "desktop/XcbAtoms.h"

namespace valdmoor {
namespace {

// The window's ancestor that is a child of the root: its window manager's frame, or the window
// itself when it has none. XCB_WINDOW_NONE when the window is gone.
xcb_window_t TopLevelOf(xcb_connection_t* connection, xcb_window_t window) {
    for (;;) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (tree == nullptr) return XCB_WINDOW_NONE;
        const bool top = tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (top) return window;
        window = parent;
    }
}

void SetCardinal(xcb_connection_t* connection, xcb_atom_t property, xcb_window_t window,
                 uint32_t value) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32,
                        1, &value);
}

// Whether a viewable top-level is watched for property changes by another client than this
// one (a compositing manager starts to once it has taken the window in). For the window itself
// this process watches them too, so there it answers whether the window is viewable.
bool WatchedWhileViewable(xcb_connection_t* connection, xcb_window_t top, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, top), nullptr);
    if (attributes == nullptr) return false;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const bool watched = (attributes->all_event_masks & XCB_EVENT_MASK_PROPERTY_CHANGE) != 0;
    std::free(attributes);
    return viewable && (watched || top == window);
}

// Asks whoever paints the root (a compositing manager) to paint again the band around the
// top-level as wide as a compositor's shadow reaches, where an old shadow may still show: an
// Expose event sent to the root's Expose listeners. The root itself is left as it is.
void RepaintAround(xcb_connection_t* connection, xcb_window_t top) {
    constexpr int kReach = 64;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, top), nullptr);
    if (geometry == nullptr) return;
    const xcb_window_t root = geometry->root;
    const int border = geometry->border_width;
    const int left = std::max(0, geometry->x - kReach);
    const int top_ = std::max(0, geometry->y - kReach);
    const int right = geometry->x + geometry->width + 2 * border + kReach;
    const int bottom = geometry->y + geometry->height + 2 * border + kReach;
    std::free(geometry);
    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    expose.window = root;
    expose.x = uint16_t(left);
    expose.y = uint16_t(top_);
    expose.width = uint16_t(std::min(right - left, 0xffff));
    expose.height = uint16_t(std::min(bottom - top_, 0xffff));
    expose.count = 0;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_EXPOSURE,
                   reinterpret_cast<const char*>(&expose));
}

// Keeps the hint on the window and on whichever frame holds it. xcompmgr -c reads no hint, and
// keeps a shadow it made for a top-level before the top-level was mapped (an alpha channel
// spares a window a shadow only from its mapping on); a change of the top-level's opacity
// property, once it watches the mapped top-level, makes it drop that shadow, and a repaint of
// the band around wipes what the shadow left outside the window.
class ShadowHint : public QObject, public QAbstractNativeEventFilter {
  public:
    ShadowHint(QWidget& window, xcb_connection_t* connection)
        : QObject(&window),
          connection_(connection),
          window_(xcb_window_t(window.winId())),
          shadow_(InternAtom(connection, QByteArrayLiteral("_COMPTON_SHADOW"))),
          opacity_(InternAtom(connection, QByteArrayLiteral("_NET_WM_WINDOW_OPACITY"))) {
        SetCardinal(connection_, shadow_, window_, 0);
        MarkFrame();
        settle_.setInterval(kSettlePoll);
        connect(&settle_, &QTimer::timeout, this, &ShadowHint::Settle);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ShadowHint() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_REPARENT_NOTIFY &&
            reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == window_) {
            MarkFrame();
            StartSettling();
        }
        if (kind == XCB_MAP_NOTIFY &&
            reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == window_)
            StartSettling();
        return false;
    }

  private:
    // How often, and how long, to look for the compositor to take in a newly shown top-level.
    static constexpr std::chrono::milliseconds kSettlePoll{20};
    static constexpr int kSettleTries = 250;

    void MarkFrame() {
        const xcb_window_t top = TopLevelOf(connection_, window_);
        if (top != XCB_WINDOW_NONE && top != window_) SetCardinal(connection_, shadow_, top, 0);
        xcb_flush(connection_);
    }

    void StartSettling() {
        triesLeft_ = kSettleTries;
        settle_.start();
    }

    void Settle() {
        const xcb_window_t top = TopLevelOf(connection_, window_);
        if (top == XCB_WINDOW_NONE || --triesLeft_ <= 0) {
            settle_.stop();
            return;
        }
        if (!WatchedWhileViewable(connection_, top, window_)) return;
        settle_.stop();
        // Two changes that leave the top-level as it was: fully opaque, then no opacity at all.
        SetCardinal(connection_, opacity_, top, 0xffffffffu);
        xcb_delete_property(connection_, top, opacity_);
        RepaintAround(connection_, top);
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t shadow_;
    xcb_atom_t opacity_;
    QTimer settle_;
    int triesLeft_ = 0;
};

}  // namespace

void RefuseCompositorShadow(QWidget& window) {
    xcb_connection_t* connection = QtXConnection();
    if (connection == nullptr) return;
    new ShadowHint(window, connection);
}

}  // namespace valdmoor
