#pragma once
// The X connection Qt uses, and atoms by name, for the desktop layer's few direct xcb calls.
// UI thread only (Qt's connection is the UI thread's).

#include <xcb/xcb.h>

#include <QByteArray>

namespace valdmoor {

// Qt's X connection when it runs on xcb; null on any other platform.
xcb_connection_t* QtXConnection();

// The atom named name, made when missing; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t InternAtom(xcb_connection_t* connection, const QByteArray& name);

// The atom named name only if some client made it already, else XCB_ATOM_NONE.
xcb_atom_t ExistingAtom(xcb_connection_t* connection, const QByteArray& name);

}  // namespace valdmoor
