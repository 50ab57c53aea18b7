/*
 * Moves timestamps between doubles, their raw 64-bit patterns and hexadecimal text without
 * changing a bit.
 */
#include "common/TimestampBits.h"

#include <bit>
#include <cstdio>

#include "common/Hex.h"

namespace valdmoor {

double BitsToDouble(std::uint64_t bits) {
    return std::bit_cast<double>(bits);
}

std::uint64_t DoubleToBits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

std::string TimestampHex(std::uint64_t bits) {
    // Sixteen digits and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

std::optional<std::uint64_t> ParseTimestampHex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(c);
        // A value with its top four bits in use has no room for another digit.
        if (digit < 0 || value > (~std::uint64_t(0) >> 4)) return std::nullopt;
        // Earlier digits move up four bits: "1f" gives 1, then 16 | 15 = 31. Fifteen f's just
        // equal the limit above, so a sixteenth still fits.
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace valdmoor
