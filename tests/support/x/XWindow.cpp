/*
 * Turns window records into one-line text for failure messages and picks windows out of a list by
 * name. It works on records already read and asks the X server nothing, so the text shows each
 * window as it was then.
 */
#include "XWindow.h"

#include <cstdio>

namespace valdmoor::test {
namespace {

std::string Hex(xcb_window_t id) {
    // An xcb_window_t has 32 bits: "0x", at most eight digits and the terminator take 11 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    return text;
}

}  // namespace

std::string ToString(const XWindow& w) {
    std::string text = Hex(w.id) + " \"" + w.name + "\" class " + w.instance + "/" + w.className +
                       " at " + std::to_string(w.geometry.x()) + "," +
                       std::to_string(w.geometry.y()) + " " + std::to_string(w.geometry.width()) +
                       "x" + std::to_string(w.geometry.height());
    if (w.transientFor != XCB_WINDOW_NONE) text += " transient for " + Hex(w.transientFor);
    if (w.shaped) text += " shaped";
    if (w.mapState != XCB_MAP_STATE_VIEWABLE) text += " not viewable";
    return text;
}

std::string ToString(const std::vector<XWindow>& windows) {
    if (windows.empty()) return "(no windows)";
    std::string text;
    // The break comes before each window, so the list starts below whatever message it is appended
    // to.
    for (const XWindow& w : windows) text += "\n  " + ToString(w);
    return text;
}

std::ostream& operator<<(std::ostream& out, const XWindow& window) {
    return out << ToString(window);
}

std::vector<XWindow> WithName(const std::vector<XWindow>& windows, std::string_view name) {
    std::vector<XWindow> named;
    for (const XWindow& w : windows)
        if (w.name == name) named.push_back(w);
    return named;
}

}  // namespace valdmoor::test
