/*
 * Plays pointer and keyboard input into the X server through the XTEST extension. Each event goes
 * through Fake, which waits until the server has processed it, so events take effect in call
 * order. RequireXTest belongs before the others, which do not check for the extension themselves.
 */
#include "XInput.h"

#include <xcb/xtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace valdmoor::test {
namespace {

void Fake(XConnection& x, uint8_t type, uint8_t detail, int rootX = 0, int rootY = 0) {
    xcb_test_fake_input(x.Get(), type, detail, XCB_CURRENT_TIME, x.Root(),
                        static_cast<int16_t>(rootX), static_cast<int16_t>(rootY), 0);
    x.Sync();
}

xcb_keycode_t KeycodeOf(XConnection& x, XKeysym keysym) {
    const xcb_setup_t* setup = xcb_get_setup(x.Get());
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto map =
        x.Ask(xcb_get_keyboard_mapping(x.Get(), setup->min_keycode, static_cast<uint8_t>(count)),
              xcb_get_keyboard_mapping_reply);
    if (map) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        const int perKey = map->keysyms_per_keycode;
        for (int key = 0; key < count; ++key)
            if (syms[key * perKey] == keysym)
                return static_cast<xcb_keycode_t>(setup->min_keycode + key);
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", keysym);
    throw std::runtime_error(std::string("no key gives keysym ") + hex);
}

}  // namespace

void RequireXTest(XConnection& x) {
    if (!x.HasExtension(&xcb_test_id))
        throw std::runtime_error("the X server has no XTEST extension");
}

void FakeMotion(XConnection& x, int rootX, int rootY) {
    // Detail 0 makes the coordinates absolute rather than relative.
    Fake(x, XCB_MOTION_NOTIFY, 0, rootX, rootY);
}

void FakeButton(XConnection& x, bool press, int button) {
    Fake(x, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<uint8_t>(button));
}

void FakeKey(XConnection& x, XKeysym keysym) {
    // Looked up before the press, so an unknown keysym throws with no key left down.
    const xcb_keycode_t key = KeycodeOf(x, keysym);
    Fake(x, XCB_KEY_PRESS, key);
    Fake(x, XCB_KEY_RELEASE, key);
}

}  // namespace valdmoor::test
