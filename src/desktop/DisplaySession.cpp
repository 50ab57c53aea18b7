#include "desktop/DisplaySession.h"

#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <cstdlib>
#include <cstring>

#include "desktop/XcbAtoms.h"

namespace valdmoor {
namespace {

bool IsWaylandName(const QByteArray& platform) {
    return platform.startsWith("wayland");
}

bool IsWaylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qgetenv("XDG_SESSION_TYPE") == "wayland";
}

// The screen number of $DISPLAY (":0.1" is screen 1), which is the one Qt's xcb platform uses.
int DefaultScreen() {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) return 0;
    std::free(host);
    return screen;
}

bool SelectionHasOwner(xcb_connection_t* connection, const QByteArray& selection) {
    const xcb_atom_t name = ExistingAtom(connection, selection);
    if (name == XCB_ATOM_NONE) return false;  // nobody ever made the atom, so nobody owns it
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, name), nullptr);
    if (!owner) return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

// The bytes of a window's property of any type, empty when it has none.
QByteArray Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    if (!reply) return {};
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

xcb_window_t RootOf(xcb_connection_t* connection, int screen) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && screens.rem > 1; ++i) xcb_screen_next(&screens);
    return screens.data->root;
}

// The name the window manager of the screen gives itself (_NET_WM_NAME of its
// _NET_SUPPORTING_WM_CHECK window), empty when none runs. XWayland may have been started by this
// very connection, and its window manager comes up a moment after it: some time is given for one
// to own the screen's WM_S<n> selection.
QByteArray WindowManagerName(xcb_connection_t* connection, int screen) {
    const QDeadlineTimer patience(3000);
    while (!SelectionHasOwner(connection, QByteArrayLiteral("WM_S") + QByteArray::number(screen))) {
        if (patience.hasExpired()) return {};
        QThread::msleep(20);
    }
    const QByteArray check =
        Property(connection, RootOf(connection, screen),
                 ExistingAtom(connection, QByteArrayLiteral("_NET_SUPPORTING_WM_CHECK")));
    if (check.size() != sizeof(xcb_window_t)) return {};
    xcb_window_t manager = XCB_WINDOW_NONE;
    std::memcpy(&manager, check.constData(), sizeof manager);
    return Property(connection, manager,
                    ExistingAtom(connection, QByteArrayLiteral("_NET_WM_NAME")));
}

// Weston's X window manager places X windows itself: it ignores the position a client asks for
// (at the start and after), tells no client that it moved it, keeps a transient window at an
// offset of its own and does not move one on a drag. Two windows cannot be kept at one corner
// there.
bool PlacesWindowsItself(const QByteArray& windowManager) {
    return windowManager == "Weston WM";
}

enum class XDisplay { Unreachable, PlacedByManager, Usable };

// Whether an X server answers on $DISPLAY and lets the launcher place its windows; the probe
// connection is closed again at once.
XDisplay ProbeXDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return XDisplay::Unreachable;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    XDisplay display = XDisplay::Unreachable;
    if (xcb_connection_has_error(connection) == 0)
        display = PlacesWindowsItself(WindowManagerName(connection, screen))
                      ? XDisplay::PlacedByManager
                      : XDisplay::Usable;
    xcb_disconnect(connection);  // also frees a connection in the error state
    return display;
}

}  // namespace

Composition ChooseDisplayPlatform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return IsWaylandName(qgetenv("QT_QPA_PLATFORM")) ? Composition::SingleWindow
                                                         : Composition::TwoWindows;
    if (!IsWaylandSession()) return Composition::TwoWindows;
    if (ProbeXDisplay() != XDisplay::Usable) return Composition::SingleWindow;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return Composition::TwoWindows;
}

namespace {

bool ScreenSelectionOwned(xcb_connection_t* connection, const char* prefix) {
    return SelectionHasOwner(connection, QByteArray(prefix) + QByteArray::number(DefaultScreen()));
}

}  // namespace

bool CompositingManagerRunning() {
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) return true;
    xcb_connection_t* connection = QtXConnection();
    return connection != nullptr && ScreenSelectionOwned(connection, "_NET_WM_CM_S");
}

bool TwoWindowsStayTogether() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QStringLiteral("wayland"))) return false;
    if (platform != QStringLiteral("xcb")) return true;
    xcb_connection_t* connection = QtXConnection();
    if (connection == nullptr) return false;
    return !ScreenSelectionOwned(connection, "WM_S") &&
           !ScreenSelectionOwned(connection, "_NET_WM_CM_S");
}

}  // namespace valdmoor
