#include "common/Hex.h"

namespace valdmoor {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// bytes is written only when every digit reads: the digits are checked first (a manifest reads
// a digest this way per entry, so nothing is allocated for it).
bool HexToBytes(std::string_view text, std::span<std::uint8_t> bytes) {
    if (text.size() < 2 * bytes.size()) return false;
    for (std::size_t i = 0; i < 2 * bytes.size(); ++i)
        if (HexDigitValue(text[i]) < 0) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(HexDigitValue(text[2 * i]) << 4 |
                                             HexDigitValue(text[2 * i + 1]));
    return true;
}

}  // namespace valdmoor
