#pragma once
// Manifest timestamps: IEEE-754 doubles carried as their 64-bit pattern, in a manifest as
// hexadecimal digits. Every comparison of timestamps is one of doubles. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace valdmoor {

double BitsToDouble(std::uint64_t bits);
std::uint64_t DoubleToBits(double value);

// The 16 lower-case hexadecimal digits a manifest writes.
std::string TimestampHex(std::uint64_t bits);
// One or more hexadecimal digits of either case whose value fits in 64 bits (leading zeros do
// not count against it); none for anything else, "0x" included.
std::optional<std::uint64_t> ParseTimestampHex(std::string_view digits);

}  // namespace valdmoor
