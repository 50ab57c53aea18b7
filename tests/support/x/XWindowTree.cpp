#include "XWindowTree.h"

#include <xcb/shape.h>

#include <cstring>
#include <deque>
#include <optional>

namespace valdmoor::test {
namespace {

bool HasWmState(XConnection& x, xcb_window_t window) {
    return x.Property(window, x.Atom("WM_STATE")).has_value();
}

std::vector<xcb_window_t> Children(XConnection& x, xcb_window_t window) {
    auto tree = x.Ask(xcb_query_tree(x.Get(), window), xcb_query_tree_reply);
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

// The window with WM_STATE in the subtree of a frame, nearest first.
std::optional<xcb_window_t> ClientInside(XConnection& x, xcb_window_t frame) {
    std::deque<xcb_window_t> pending{frame};
    while (!pending.empty()) {
        xcb_window_t w = pending.front();
        pending.pop_front();
        if (HasWmState(x, w)) return w;
        for (xcb_window_t child : Children(x, w)) pending.push_back(child);
    }
    return std::nullopt;
}

// Latin-1 (the type STRING) to UTF-8; other types are taken as they are.
std::string ToUtf8(const XProperty& text) {
    if (text.type != XCB_ATOM_STRING) return text.value;
    std::string utf8;
    for (unsigned char c : text.value) {
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else {
            utf8.push_back(static_cast<char>(0xc0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return utf8;
}

std::string NameOf(XConnection& x, xcb_window_t window) {
    if (auto name = x.Property(window, x.Atom("_NET_WM_NAME"))) return name->value;
    if (auto name = x.Property(window, XCB_ATOM_WM_NAME)) return ToUtf8(*name);
    return {};
}

void ReadClass(XConnection& x, XWindow& w) {
    auto wmClass = x.Property(w.id, XCB_ATOM_WM_CLASS);
    if (!wmClass) return;
    const std::string& v = wmClass->value;
    std::size_t end = v.find('\0');
    w.instance = v.substr(0, end);
    if (end == std::string::npos) return;
    std::size_t classEnd = v.find('\0', end + 1);
    w.className = v.substr(end + 1, classEnd == std::string::npos ? classEnd : classEnd - end - 1);
}

// A property that holds one window id (WM_TRANSIENT_FOR, _NET_SUPPORTING_WM_CHECK).
xcb_window_t WindowProperty(XConnection& x, xcb_window_t window, xcb_atom_t property) {
    auto value = x.Property(window, property);
    xcb_window_t id = XCB_WINDOW_NONE;
    if (value && value->value.size() >= sizeof id) std::memcpy(&id, value->value.data(), sizeof id);
    return id;
}

bool Shaped(XConnection& x, xcb_window_t window) {
    auto extents = x.Ask(xcb_shape_query_extents(x.Get(), window), xcb_shape_query_extents_reply);
    return extents && extents->bounding_shaped;
}

// Geometry in root coordinates; nullopt when the window is gone.
std::optional<QRect> RootGeometry(XConnection& x, xcb_window_t window) {
    auto geometry = x.Ask(xcb_get_geometry(x.Get(), window), xcb_get_geometry_reply);
    auto origin = x.Ask(xcb_translate_coordinates(x.Get(), window, x.Root(), 0, 0),
                        xcb_translate_coordinates_reply);
    if (!geometry || !origin) return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

std::optional<XWindow> Describe(XConnection& x, xcb_window_t window) {
    auto attributes =
        x.Ask(xcb_get_window_attributes(x.Get(), window), xcb_get_window_attributes_reply);
    auto geometry = RootGeometry(x, window);
    if (!attributes || !geometry) return std::nullopt;
    XWindow w;
    w.id = window;
    w.name = NameOf(x, window);
    ReadClass(x, w);
    w.geometry = *geometry;
    w.transientFor = WindowProperty(x, window, XCB_ATOM_WM_TRANSIENT_FOR);
    w.mapState = static_cast<xcb_map_state_t>(attributes->map_state);
    w.shaped = Shaped(x, window);
    return w;
}

// The client a mapped child of the root stands for, if any.
std::optional<xcb_window_t> ClientOf(XConnection& x, xcb_window_t rootChild, bool managed) {
    auto attributes =
        x.Ask(xcb_get_window_attributes(x.Get(), rootChild), xcb_get_window_attributes_reply);
    if (!attributes || attributes->map_state == XCB_MAP_STATE_UNMAPPED ||
        attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
        return std::nullopt;
    if (auto client = ClientInside(x, rootChild)) return client;
    // Without WM_STATE: a popup, a window of the manager's own, or any window when none runs.
    if (!managed || attributes->override_redirect) return rootChild;
    return std::nullopt;
}

// The window a manager names on the root as its own (openbox maps it, off the screen).
xcb_window_t ManagerCheckWindow(XConnection& x) {
    return WindowProperty(x, x.Root(), x.Atom("_NET_SUPPORTING_WM_CHECK"));
}

}  // namespace

std::vector<XWindow> ListTopLevels(XConnection& x) {
    const bool managed = x.SelectionOwner("WM_S0") != XCB_WINDOW_NONE;
    const xcb_window_t managerOwn = ManagerCheckWindow(x);
    std::vector<XWindow> windows;
    for (xcb_window_t child : Children(x, x.Root())) {
        if (child == managerOwn) continue;
        auto client = ClientOf(x, child, managed);
        if (!client) continue;
        if (auto w = Describe(x, *client); w && w->mapState != XCB_MAP_STATE_UNMAPPED)
            windows.push_back(*w);
    }
    return windows;
}

bool ShapeContains(XConnection& x, xcb_window_t window, int rootX, int rootY) {
    auto geometry = x.Ask(xcb_get_geometry(x.Get(), window), xcb_get_geometry_reply);
    auto at =
        x.Ask(xcb_translate_coordinates(x.Get(), x.Root(), window, static_cast<int16_t>(rootX),
                                        static_cast<int16_t>(rootY)),
              xcb_translate_coordinates_reply);
    if (!geometry || !at) return false;
    const QPoint point(at->dst_x, at->dst_y);
    const QRect own(0, 0, geometry->width, geometry->height);
    if (!Shaped(x, window)) return own.contains(point);
    // The bounding shape is in window coordinates; it reaches at most over the border.
    const int border = geometry->border_width;
    if (!own.adjusted(-border, -border, border, border).contains(point)) return false;
    auto shape = x.Ask(xcb_shape_get_rectangles(x.Get(), window, XCB_SHAPE_SK_BOUNDING),
                       xcb_shape_get_rectangles_reply);
    if (!shape) return false;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(shape.get());
    const int count = xcb_shape_get_rectangles_rectangles_length(shape.get());
    for (int i = 0; i < count; ++i)
        if (QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height).contains(point))
            return true;
    return false;
}

xcb_window_t ClientUnderPointer(XConnection& x) {
    auto top = x.Ask(xcb_query_pointer(x.Get(), x.Root()), xcb_query_pointer_reply);
    if (!top || top->child == XCB_WINDOW_NONE) return XCB_WINDOW_NONE;
    // Down the windows under the pointer to the first that a window manager would call a client.
    for (xcb_window_t w = top->child; w != XCB_WINDOW_NONE;) {
        if (HasWmState(x, w)) return w;
        auto below = x.Ask(xcb_query_pointer(x.Get(), w), xcb_query_pointer_reply);
        w = XCB_WINDOW_NONE;
        if (below) w = below->child;
    }
    // Over a frame's own parts, or no manager runs: the client of that top-level window.
    return ClientInside(x, top->child).value_or(top->child);
}

}  // namespace valdmoor::test
