#pragma once
// Reading the window tree from outside: which windows are top-level clients, where they are,
// what shape they have, and which one is under the pointer. Runs on the connection's thread;
// windows that vanish while they are looked at are left out, never an error.

#include <xcb/xcb.h>

#include <vector>

#include "XConnection.h"
#include "XWindow.h"

namespace valdmoor::test {

// The mapped top-level client windows, bottom of the stack first. Under a window manager (one
// owns WM_S0) these are the windows with WM_STATE inside each frame, and override-redirect
// windows (popups, which no manager frames); without one, every mapped child of the root.
// Input-only windows are left out: nobody sees them.
std::vector<XWindow> ListTopLevels(XConnection& x);

// True when (rootX, rootY) is inside the window's bounding shape, or inside its rectangle when
// it has none. False for a window that is gone.
bool ShapeContains(XConnection& x, xcb_window_t window, int rootX, int rootY);

// The top-level client window the pointer is over now (shapes count), XCB_WINDOW_NONE over the
// bare root.
xcb_window_t ClientUnderPointer(XConnection& x);

}  // namespace valdmoor::test
