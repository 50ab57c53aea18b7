#include "Timestamps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "PublishError.h"

namespace valdmoor::publish {

std::string TimestampHex(std::uint64_t bits) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

std::optional<std::uint64_t> ParseTimestampHex(const std::string& text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t bits = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        bits = (bits << 4) | static_cast<std::uint64_t>(digit);
    }
    return bits;
}

double NewTimestamp(double now, std::optional<double> oldMax) {
    if (!oldMax) return now;
    if (std::isinf(*oldMax) && *oldMax > 0)
        throw PublishError("the old files.xml holds an infinite timestamp; no newer one exists");
    double candidate = std::max(now, *oldMax + 1);
    if (!(candidate > *oldMax))  // + 1 is lost on very large values
        candidate = std::nextafter(*oldMax, std::numeric_limits<double>::infinity());
    return candidate;
}

double BitsToDouble(std::uint64_t bits) {
    return std::bit_cast<double>(bits);
}
std::uint64_t DoubleToBits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

}  // namespace valdmoor::publish
