/*
 * Sets the property _COMPTON_SHADOW to 0 on a window and on the frame a window manager puts around
 * it, which asks a compositor that reads the property to draw no shadow. RefuseCompositorShadow
 * creates a ShadowHint owned by the widget, and does nothing when Qt does not run on xcb. The hint
 * marks the window at once, then listens to native events and marks the new frame after a
 * reparenting.
 */
#include "platform/desktop/CompositorShadow.h"

#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>

namespace valdmoor {
namespace {

xcb_connection_t* XConnection() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Interned with only_if_exists 0, so the server makes the atom when no client has used the name
// yet.
xcb_atom_t Atom(xcb_connection_t* connection, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The window's ancestor that is a child of the root: its window manager's frame, or the window
// itself when it has none. XCB_WINDOW_NONE when the window is gone.
xcb_window_t TopLevelOf(xcb_connection_t* connection, xcb_window_t window) {
    for (;;) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (tree == nullptr) return XCB_WINDOW_NONE;
        // For a window inside a frame, the first round finds the frame as parent and goes on; the
        // second finds the root as the frame's parent and returns the frame.
        const bool top = tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (top) return window;
        window = parent;
    }
}

void SetNoShadow(xcb_connection_t* connection, xcb_atom_t property, xcb_window_t window) {
    const uint32_t none = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32,
                        1, &none);
}

// Keeps the hint on the window and on whichever frame holds it.
class ShadowHint : public QObject, public QAbstractNativeEventFilter {
  public:
    // winId() creates the native window if there is none yet, so there is an id to mark. As a
    // QObject child of the window, the hint is deleted with it.
    ShadowHint(QWidget& window, xcb_connection_t* connection)
        : QObject(&window),
          connection_(connection),
          window_(xcb_window_t(window.winId())),
          property_(Atom(connection, QByteArrayLiteral("_COMPTON_SHADOW"))) {
        SetNoShadow(connection_, property_, window_);
        MarkFrame();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ShadowHint() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type marks events sent by another client, so it is masked off
        // before the comparison.
        if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY) return false;
        if (reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == window_)
            MarkFrame();
        // False lets Qt handle the event as usual; the filter only watches.
        return false;
    }

  private:
    void MarkFrame() {
        const xcb_window_t top = TopLevelOf(connection_, window_);
        if (top != XCB_WINDOW_NONE && top != window_) SetNoShadow(connection_, property_, top);
        // xcb buffers requests; this also sends the window's own property queued by the
        // constructor.
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t property_;
};

}  // namespace

void RefuseCompositorShadow(QWidget& window) {
    xcb_connection_t* connection = XConnection();
    if (connection == nullptr) return;
    new ShadowHint(window, connection);
}

}  // namespace valdmoor
