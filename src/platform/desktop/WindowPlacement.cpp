#include "platform/desktop/WindowPlacement.h"

#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cmath>
#include <cstdlib>

namespace valdmoor {
namespace {

// The X connection when Qt runs on xcb, null on any other platform.
xcb_connection_t* XConnection() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The window's origin in root coordinates (which are device pixels), through any frame a
// window manager put around it; false when the X server does not know the window.
bool XTopLeft(xcb_connection_t* connection, xcb_window_t window, QPoint& topLeft) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (geometry == nullptr) return false;
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (origin == nullptr) return false;
    topLeft = QPoint(origin->dst_x, origin->dst_y);
    std::free(origin);
    return true;
}

QPoint Scaled(QPoint point, qreal factor) {
    return QPoint(int(std::lround(point.x() * factor)), int(std::lround(point.y() * factor)));
}

}  // namespace

QPoint DeviceTopLeft(const QWidget& window) {
    QPoint topLeft;
    const xcb_window_t native = xcb_window_t(window.internalWinId());
    if (xcb_connection_t* connection = XConnection();
        connection != nullptr && native != XCB_WINDOW_NONE && XTopLeft(connection, native, topLeft))
        return topLeft;
    return Scaled(window.pos(), window.devicePixelRatioF());
}

void MoveToDevicePixels(QWidget& window, QPoint topLeft) {
    const xcb_window_t native = xcb_window_t(window.internalWinId());
    if (xcb_connection_t* connection = XConnection();
        connection != nullptr && native != XCB_WINDOW_NONE) {
        const uint32_t position[] = {uint32_t(topLeft.x()), uint32_t(topLeft.y())};
        xcb_configure_window(connection, native, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                             position);
        xcb_flush(connection);
        return;
    }
    window.move(Scaled(topLeft, 1.0 / window.devicePixelRatioF()));
}

}  // namespace valdmoor
