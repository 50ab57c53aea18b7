#include "common/Hex.h"

#include <algorithm>
#include <vector>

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

bool HexToBytes(std::string_view text, std::span<std::uint8_t> bytes) {
    if (text.size() < 2 * bytes.size()) return false;
    std::vector<std::uint8_t> read(bytes.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        read[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    std::copy(read.begin(), read.end(), bytes.begin());
    return true;
}

}  // namespace valdmoor
