#pragma once
// A top-level client window as another client of the X server sees it: the window a player
// would call "a window", whether a window manager framed it or not.

#include <xcb/xcb.h>

#include <QRect>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace valdmoor::test {

struct XWindow {
    xcb_window_t id = XCB_WINDOW_NONE;            // the client's own window, never a frame
    std::string name;                             // _NET_WM_NAME, else WM_NAME, as UTF-8
    std::string instance;                         // WM_CLASS: the instance name ...
    std::string className;                        // ... and the class name
    QRect geometry;                               // root coordinates, inside the border
    xcb_window_t transientFor = XCB_WINDOW_NONE;  // WM_TRANSIENT_FOR
    xcb_map_state_t mapState =
        XCB_MAP_STATE_UNMAPPED;  // viewable, or mapped under an unmapped parent
    bool shaped = false;         // has a bounding shape
};

// One line per window, for failure messages.
std::string ToString(const XWindow& window);
std::string ToString(const std::vector<XWindow>& windows);
std::ostream& operator<<(std::ostream& out, const XWindow& window);

// The windows of that name, in the order given.
std::vector<XWindow> WithName(const std::vector<XWindow>& windows, std::string_view name);

}  // namespace valdmoor::test
