#pragma once
// Hexadecimal text of bytes, as manifests carry digests and timestamps. Pure functions.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace valdmoor {

// The value of one hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

// Two lower-case digits per byte.
std::string ToHex(std::span<const std::uint8_t> bytes);

// Reads 2 * bytes.size() digits from the start of text into bytes; what follows them is not
// looked at. False, with bytes unchanged, when text is shorter or holds a non-digit there.
bool HexToBytes(std::string_view text, std::span<std::uint8_t> bytes);

}  // namespace valdmoor
