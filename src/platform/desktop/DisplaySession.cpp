/*
 * Decides between Qt's Wayland and xcb platforms, and tells whether a compositing manager runs.
 * ChooseDisplayPlatform works from the environment and may set QT_QPA_PLATFORM, so it has to run
 * before the QGuiApplication is made, when Qt reads that variable. CompositingManagerRunning asks
 * the running application instead and needs it to exist.
 */
#include "DisplaySession.h"

#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>

namespace valdmoor {
namespace {

bool IsWaylandName(const QByteArray& platform) {
    return platform.startsWith("wayland");
}

bool IsWaylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qgetenv("XDG_SESSION_TYPE") == "wayland";
}

// Whether an X server answers on $DISPLAY; the probe connection is closed again at once.
bool XDisplayReachable() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, so the error state has to be
    // asked for.
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);  // also frees a connection in the error state
    return reachable;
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
    // only_if_exists is 1 here, so asking does not create the atom; a missing one comes back as
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(selection.size()),
                        selection.constData()),
        nullptr);
    if (!atom) return false;
    const xcb_atom_t name = atom->atom;
    std::free(atom);
    if (name == XCB_ATOM_NONE) return false;  // nobody ever made the atom, so nobody owns it
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, name), nullptr);
    if (!owner) return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

}  // namespace

Composition ChooseDisplayPlatform() {
    // A platform the user has set wins and is left as it is.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return IsWaylandName(qgetenv("QT_QPA_PLATFORM")) ? Composition::SingleWindow
                                                         : Composition::TwoWindows;
    if (!IsWaylandSession()) return Composition::TwoWindows;
    // Without an X server to fall back on, a Wayland session stays on Wayland with a single
    // window.
    if (!XDisplayReachable()) return Composition::SingleWindow;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return Composition::TwoWindows;
}

bool CompositingManagerRunning() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QStringLiteral("wayland"))) return true;
    if (platform != QStringLiteral("xcb")) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return false;
    // A compositing manager owns one selection per screen: with DISPLAY ":0.1" the name is
    // _NET_WM_CM_S1.
    return SelectionHasOwner(
        x11->connection(), QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(DefaultScreen()));
}

}  // namespace valdmoor
