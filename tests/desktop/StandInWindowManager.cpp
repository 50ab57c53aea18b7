#include "StandInWindowManager.h"

#include <cstdlib>
#include <stdexcept>

namespace valdmoor::test {
namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

}  // namespace

StandInWindowManager::StandInWindowManager(const QByteArray& display, const QByteArray& name) {
    connection_ = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot reach X display " + display.toStdString());
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t own = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, own, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, own, Atom(connection_, "_NET_WM_NAME"),
                        Atom(connection_, "UTF8_STRING"), 8, static_cast<uint32_t>(name.size()),
                        name.constData());
    const xcb_atom_t check = Atom(connection_, "_NET_SUPPORTING_WM_CHECK");
    for (const xcb_window_t window : {screen->root, own})
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, check, XCB_ATOM_WINDOW, 32,
                            1, &own);
    xcb_set_selection_owner(connection_, own, Atom(connection_, "WM_S0"), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

StandInWindowManager::~StandInWindowManager() {
    xcb_disconnect(connection_);
}

}  // namespace valdmoor::test
