/*
 * Reads and sets window positions straight on the X server when Qt runs on xcb and the widget has
 * a native window, and otherwise converts Qt's logical position by the device pixel ratio. The
 * direct calls go over Qt's own connection. A drag is handed over in a fixed order: find the
 * window's screen, make sure a window manager owns it, release the pointer grab, then send the
 * request to the root window.
 */
#include "desktop/WindowPlacement.h"

#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/XcbAtoms.h"

namespace valdmoor {
namespace {

// The window's origin in root coordinates (which are device pixels), through any frame a
// window manager put around it; false when the X server does not know the window.
bool XTopLeft(xcb_connection_t* connection, xcb_window_t window, QPoint& topLeft) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (geometry == nullptr) return false;
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    // The geometry's own x and y are relative to the parent, which is the frame under a
    // reparenting window manager; translating the window's (0, 0) to the root avoids that.
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (origin == nullptr) return false;
    topLeft = QPoint(origin->dst_x, origin->dst_y);
    std::free(origin);
    return true;
}

// Rounds to the nearest pixel, halves away from zero: device 101 at factor 0.5 becomes logical 51.
QPoint Scaled(QPoint point, qreal factor) {
    return QPoint(int(std::lround(point.x() * factor)), int(std::lround(point.y() * factor)));
}

bool WindowManagerRuns(xcb_connection_t* connection, int screen) {
    const std::string name = "WM_S" + std::to_string(screen);
    // The atom is made when missing; a new one has no owner, so the answer is still false.
    const xcb_atom_t selection = InternAtom(connection, QByteArray::fromStdString(name));
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (owner == nullptr) return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

}  // namespace

QPoint DeviceTopLeft(const QWidget& window) {
    QPoint topLeft;
    // internalWinId gives 0 for a widget without a native window, where winId would create one.
    const xcb_window_t native = xcb_window_t(window.internalWinId());
    if (xcb_connection_t* connection = QtXConnection();
        connection != nullptr && native != XCB_WINDOW_NONE && XTopLeft(connection, native, topLeft))
        return topLeft;
    return Scaled(window.pos(), window.devicePixelRatioF());
}

void MoveToDevicePixels(QWidget& window, QPoint topLeft) {
    const xcb_window_t native = xcb_window_t(window.internalWinId());
    if (xcb_connection_t* connection = QtXConnection();
        connection != nullptr && native != XCB_WINDOW_NONE) {
        // Negative coordinates survive the cast in two's complement, which the server reads as
        // signed: -5 goes out as 0xFFFFFFFB.
        const uint32_t position[] = {uint32_t(topLeft.x()), uint32_t(topLeft.y())};
        xcb_configure_window(connection, native, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                             position);
        // xcb only queues the request; without the flush the move could sit in the buffer.
        xcb_flush(connection);
        return;
    }
    window.move(Scaled(topLeft, 1.0 / window.devicePixelRatioF()));
}

bool StartWindowManagerMove(QWidget& window, QPoint rootPosition) {
    xcb_connection_t* connection = QtXConnection();
    const xcb_window_t native = xcb_window_t(window.internalWinId());
    if (connection == nullptr || native == XCB_WINDOW_NONE) return false;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, native), nullptr);
    if (geometry == nullptr) return false;
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    // WM_S selections are per screen, so the screen's number is found by matching its root window.
    int screen = 0;
    for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(connection)); s.rem;
         xcb_screen_next(&s), ++screen)
        if (s.data->root == root) break;
    // Tested before the grab is released, so a caller told false still holds the pointer and can
    // move the window itself.
    if (!WindowManagerRuns(connection, screen)) return false;
    constexpr uint32_t kMove = 8, kButton1 = 1, kFromApplication = 1;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = native;
    message.type = InternAtom(connection, QByteArrayLiteral("_NET_WM_MOVERESIZE"));
    message.data.data32[0] = uint32_t(rootPosition.x());
    message.data.data32[1] = uint32_t(rootPosition.y());
    message.data.data32[2] = kMove;
    message.data.data32[3] = kButton1;
    message.data.data32[4] = kFromApplication;
    // The press's implicit grab is ours; the window manager takes the pointer only once it is
    // let go.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    // Window managers listen on the root window with these masks. The ungrab went out first on the
    // same connection, so the server handles it first.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
}

}  // namespace valdmoor
