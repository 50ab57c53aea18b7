/*
 * Holds one authenticated xcb connection and turns request and reply pairs into blocking calls.
 * The constructor connects and picks the screen; after that the queries go through Ask, which
 * waits for the reply and frees any error. An empty reply can mean a failed request or a broken
 * connection, and Sync is what tells them apart by throwing.
 */
#include "XConnection.h"

#include <stdexcept>

#include "XAuthority.h"

namespace valdmoor::test {

XConnection::XConnection(const std::string& display, const std::string& cookie) {
    std::string name = kCookieName;
    std::string data = cookie;
    // auth only points into name and data, so both strings must outlive the connect call.
    xcb_auth_info_t auth{static_cast<int>(name.size()), name.data(), static_cast<int>(data.size()),
                         data.data()};
    int screenNumber = 0;
    connection_ = xcb_connect_to_display_with_auth_info(display.c_str(), &auth, &screenNumber);
    // xcb returns a connection object even on failure, and it must still be released. The
    // destructor does not run when a constructor throws, so that happens here.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        throw std::runtime_error("cannot connect to X display " + display);
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    // Points into the setup data that the connection owns, so it is valid only until the
    // disconnect.
    screen_ = screens.data;
}

XConnection::~XConnection() {
    xcb_disconnect(connection_);
}

xcb_atom_t XConnection::Atom(const std::string& name) {
    auto known = atoms_.find(name);
    if (known != atoms_.end()) return known->second;
    auto reply =
        Ask(xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            xcb_intern_atom_reply);
    if (!reply) throw std::runtime_error("cannot intern atom " + name);
    atoms_.emplace(name, reply->atom);
    return reply->atom;
}

void XConnection::Sync() {
    // This request is used because it has a reply: the server handles a connection's requests in
    // order, so the reply proves the earlier ones are done.
    Ask(xcb_get_input_focus(connection_), xcb_get_input_focus_reply);
    // Nothing selects events on this connection, so all that can queue up are errors of
    // requests that have no reply (fake input at a moment the server did not like).
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
    if (xcb_connection_has_error(connection_))
        throw std::runtime_error("the connection to the X server broke");
}

bool XConnection::HasExtension(xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, extension);
    return data && data->present;
}

std::optional<XProperty> XConnection::Property(xcb_window_t window, xcb_atom_t property) {
    // The length counts 4-byte units: 65536 * 4 = 262144 bytes. A longer value arrives cut to
    // that.
    constexpr uint32_t kLongs = 1 << 16;  // 256 KiB: more than any name or hint
    auto reply = Ask(
        xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kLongs),
        xcb_get_property_reply);
    // A missing property is no error: the reply arrives with type None.
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const char* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return XProperty{
        reply->type,
        std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())))};
}

xcb_window_t XConnection::SelectionOwner(const std::string& selection) {
    auto reply =
        Ask(xcb_get_selection_owner(connection_, Atom(selection)), xcb_get_selection_owner_reply);
    if (!reply) return XCB_WINDOW_NONE;
    return reply->owner;
}

}  // namespace valdmoor::test
