#pragma once
// The MIT-MAGIC-COOKIE-1 that guards a test's X server. The server's socket in /tmp is open to
// every local user, so the server is started with a fresh cookie and only clients that carry it
// (the harness and the programs it starts, through XAUTHORITY) get in.

#include <filesystem>
#include <string>

namespace valdmoor::test {

inline constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";

// 16 bytes from the kernel's random source; throws std::runtime_error when none can be had.
std::string MakeCookie();

// Writes an authority file (mode 0600) with one entry that carries the cookie for any address and
// any display number, since the display is only known once the server runs. Throws
// std::runtime_error when the file cannot be written.
void WriteAuthorityFile(const std::filesystem::path& file, const std::string& cookie);

}  // namespace valdmoor::test
