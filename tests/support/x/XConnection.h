#pragma once
// One client connection to a test's X server, and the small request helpers the harness builds
// on. Single-threaded: one thread owns the connection. Requests about windows that vanish while
// they are asked about fail quietly (an empty reply), since clients come and go during a test;
// a broken connection throws std::runtime_error.

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace valdmoor::test {

struct XFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XReply = std::unique_ptr<T, XFree>;

// The value of a window property: its type and its bytes.
struct XProperty {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string value;
};

class XConnection {
  public:
    // Connects to display (":N") with an MIT-MAGIC-COOKIE-1. Throws std::runtime_error when
    // the server is not there or refuses the cookie.
    XConnection(const std::string& display, const std::string& cookie);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* Get() const { return connection_; }
    const xcb_screen_t& Screen() const { return *screen_; }
    xcb_window_t Root() const { return screen_->root; }

    // The atom of that name, interned on first use.
    xcb_atom_t Atom(const std::string& name);
    // A round trip: on return the server has processed every request sent before. Errors of
    // unanswered requests are dropped. Throws std::runtime_error when the connection broke.
    void Sync();
    bool HasExtension(xcb_extension_t* extension);
    // The property of any type, nullopt when the window or the property is gone.
    std::optional<XProperty> Property(xcb_window_t window, xcb_atom_t property);
    // The window that owns the selection, XCB_WINDOW_NONE when none does.
    xcb_window_t SelectionOwner(const std::string& selection);

    // Waits for the reply of a request; an error (a window that went away) gives an empty reply.
    template <class Reply, class Cookie>
    XReply<Reply> Ask(Cookie cookie,
                      Reply* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
        xcb_generic_error_t* error = nullptr;
        XReply<Reply> answer(reply(connection_, cookie, &error));
        std::free(error);
        return answer;
    }

  private:
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    std::map<std::string, xcb_atom_t> atoms_;
};

}  // namespace valdmoor::test
