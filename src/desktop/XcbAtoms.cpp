/*
 * Gives access to the X connection that Qt holds and resolves atom names on a given connection,
 * each lookup waiting for the server's reply.
 */
#include "desktop/XcbAtoms.h"

#include <qguiapplication_platform.h>

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

namespace valdmoor {
namespace {

xcb_atom_t AtomNamed(xcb_connection_t* connection, const QByteArray& name, bool onlyIfExists) {
    // With no error pointer passed, a protocol error and a broken connection both arrive as a null
    // reply.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, onlyIfExists ? 1 : 0,
                                              static_cast<uint16_t>(name.size()), name.constData()),
                              nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    // xcb allocates replies with malloc and leaves them to the caller.
    std::free(reply);
    return atom;
}

}  // namespace

xcb_connection_t* QtXConnection() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The connection stays Qt's: callers must not disconnect it.
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t* connection, const QByteArray& name) {
    return AtomNamed(connection, name, false);
}

xcb_atom_t ExistingAtom(xcb_connection_t* connection, const QByteArray& name) {
    return AtomNamed(connection, name, true);
}

}  // namespace valdmoor
