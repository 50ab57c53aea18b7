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

// Hands a drag of the window to the window manager (_NET_WM_MOVERESIZE, as a move with button
// 1), the press being at rootPosition (device pixels, as the X server reported it): the window
// manager then moves the window with the pointer until the button is released. False when Qt
// does not run on xcb or no window manager runs (the caller then moves the window itself).
// Asked with the press's own position: Qt's own request computes it from the position Qt has
// for the window, which under a window manager can be stale.
bool StartWindowManagerMove(QWidget& window, QPoint rootPosition);

}  // namespace valdmoor
