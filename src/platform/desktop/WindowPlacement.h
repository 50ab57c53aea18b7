#pragma once
// Where top-level windows are on screen in device pixels, for windows kept at one corner.
//
// Qt gives window positions in logical pixels: device pixels divided by the screen's scale,
// rounded. On a scaled screen (2, or 1.5) a window manager moves windows to any device pixel,
// and most of those have no logical position of their own: copying one window's logical
// position to another leaves them a device pixel apart. These compare and move in device
// pixels instead. Main thread; the widgets are top-level windows. Neither function creates a
// native window.

#include <QPoint>

class QWidget;

namespace valdmoor {

// The window's top-left corner in device pixels: on xcb as the X server has it now, elsewhere
// (or before the window has a native window) Qt's logical position times its device pixel ratio.
QPoint DeviceTopLeft(const QWidget& window);

// Asks for the window's top-left corner at topLeft (device pixels): on xcb from the X server,
// where a window manager decides as for any move; elsewhere (or before the window has a native
// window) through Qt's logical position.
void MoveToDevicePixels(QWidget& window, QPoint topLeft);

}  // namespace valdmoor
