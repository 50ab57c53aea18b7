#include "engine/BlockScanner.h"

#include <array>

#include "engine/Bzip2Bits.h"

namespace valdmoor {

namespace {

constexpr std::uint64_t kMask48 = (std::uint64_t(1) << 48) - 1;
// A mark starting at bit k (0-7) of byte j covers bytes j..j+6, of which j+1 and j+2 are wholly
// inside it: those two bytes are the cheap first test.
constexpr std::size_t kSpan = 7;

// For each value of two consecutive bytes: bits 0-7 the offsets k at which a block magic
// starting in the byte before would show these two bytes, bits 8-15 the same for the end magic.
using Filter = std::array<std::uint16_t, 65536>;

constexpr Filter MakeFilter() {
    Filter filter{};
    for (int k = 0; k < 8; ++k) {
        filter[(kBlockMagic >> (24 + k)) & 0xFFFF] |= std::uint16_t(1u << k);
        filter[(kEndMagic >> (24 + k)) & 0xFFFF] |= std::uint16_t(0x100u << k);
    }
    return filter;
}

constexpr Filter kFilter = MakeFilter();

}  // namespace

void BlockScanner::Scan(const unsigned char* data, std::size_t length,
                        std::vector<StreamMark>& found) {
    window_.insert(window_.end(), data, data + length);
    if (window_.size() < kSpan) return;
    const std::size_t starts = window_.size() - kSpan + 1;  // bytes j with j..j+6 present
    const unsigned char* bytes = window_.data();
    for (std::size_t j = 0; j < starts; ++j) {
        const unsigned hits = kFilter[unsigned(bytes[j + 1]) << 8 | bytes[j + 2]];
        if (hits == 0) continue;
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < kSpan; ++i) word = word << 8 | bytes[j + i];
        for (int k = 0; k < 8; ++k) {
            const std::uint64_t candidate = (word >> (8 - k)) & kMask48;
            const std::int64_t bit = (windowStart_ + std::int64_t(j)) * 8 + k;
            if ((hits & (1u << k)) && candidate == kBlockMagic)
                found.push_back({bit, StreamMark::Kind::Block});
            else if ((hits & (0x100u << k)) && candidate == kEndMagic)
                found.push_back({bit, StreamMark::Kind::End});
        }
    }
    window_.erase(window_.begin(), window_.begin() + std::ptrdiff_t(starts));
    windowStart_ += std::int64_t(starts);
}

}  // namespace valdmoor
