#pragma once
// Input as a player gives it, through the XTest extension: the server takes these events as if
// they came from its own pointer and keyboard. Each call ends with a round trip, so the server
// has processed the event when it returns (the client it goes to may not have read it yet).

#include <xcb/xcb.h>

#include <cstdint>

#include "XConnection.h"

namespace valdmoor::test {

using XKeysym = std::uint32_t;
inline constexpr XKeysym kKeyReturn = 0xff0d;
inline constexpr XKeysym kKeyEscape = 0xff1b;

// Throws std::runtime_error when the server has no XTEST extension.
void RequireXTest(XConnection& x);
// Moves the pointer to root coordinates.
void FakeMotion(XConnection& x, int rootX, int rootY);
// Presses or releases a pointer button (1 left, 2 middle, 3 right).
void FakeButton(XConnection& x, bool press, int button);
// Presses and releases the key that gives keysym without modifiers; throws std::runtime_error
// when no key of the keyboard map gives it unshifted.
void FakeKey(XConnection& x, XKeysym keysym);

}  // namespace valdmoor::test
