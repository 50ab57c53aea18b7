#include "common/Hex.h"

namespace valdmoor {

namespace {

// The value of each byte as a digit, 0xFF for a non-digit: one look-up per character (a manifest
// reads two digests this way per entry).
struct DigitTable {
    std::uint8_t value[256];
    constexpr DigitTable() : value{} {
        for (int c = 0; c < 256; ++c) value[c] = 0xFF;
        for (int c = '0'; c <= '9'; ++c) value[c] = std::uint8_t(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) value[c] = std::uint8_t(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) value[c] = std::uint8_t(c - 'A' + 10);
    }
};
constexpr DigitTable kDigitValues;

}  // namespace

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

int HexDigitValue(char c) {
    const std::uint8_t value = kDigitValues.value[static_cast<unsigned char>(c)];
    return value == 0xFF ? -1 : value;
}

// bytes is written only when every digit reads, and nothing is allocated for it.
bool HexToBytes(std::string_view text, std::span<std::uint8_t> bytes) {
    if (text.size() < 2 * bytes.size()) return false;
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < 2 * bytes.size(); ++i)
        bad |= kDigitValues.value[static_cast<unsigned char>(text[i])] & 0xF0;
    if (bad != 0) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(
            kDigitValues.value[static_cast<unsigned char>(text[2 * i])] << 4 |
            kDigitValues.value[static_cast<unsigned char>(text[2 * i + 1])]);
    return true;
}

}  // namespace valdmoor
