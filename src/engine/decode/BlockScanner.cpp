#include "engine/decode/BlockScanner.h"

#include <algorithm>
#include <array>

#include "bzip2/Bzip2Bits.h"

namespace valdmoor {

namespace {

constexpr std::uint64_t kMask48 = (std::uint64_t(1) << 48) - 1;
// A mark starting at bit k (0-7) of byte j covers bytes j..j+6, of which j+1 and j+2 are wholly
// inside it: those two bytes are the cheap first test.
constexpr std::size_t kSpan = 7;

// For each value of the byte at j+1 (and, in the second table, at j+2): bits 0-7 the offsets k
// at which a block magic starting in byte j would show that value there, bits 8-15 the same for
// the end magic. The two tables together make the first test, and both stay in the L1 cache.
using Filter = std::array<std::uint16_t, 256>;

constexpr Filter MakeFilter(int byte) {
    Filter filter{};
    const int shift = 40 - 8 * byte;  // where that byte lies in the magic, less k
    for (int k = 0; k < 8; ++k) {
        filter[(kBlockMagic >> (shift + k)) & 0xFF] |= std::uint16_t(1u << k);
        filter[(kEndMagic >> (shift + k)) & 0xFF] |= std::uint16_t(0x100u << k);
    }
    return filter;
}

constexpr Filter kSecondByte = MakeFilter(1);
constexpr Filter kThirdByte = MakeFilter(2);

// The marks starting in bytes[0, starts), where bytes holds starts + 6 bytes; at is the stream
// offset of bytes[0].
void ScanStarts(const unsigned char* bytes, std::size_t starts, std::int64_t at,
                std::vector<StreamMark>& found) {
    for (std::size_t j = 0; j < starts; ++j) {
        const unsigned hits = kSecondByte[bytes[j + 1]] & kThirdByte[bytes[j + 2]];
        if (hits == 0) continue;
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < kSpan; ++i) word = word << 8 | bytes[j + i];
        for (int k = 0; k < 8; ++k) {
            const std::uint64_t candidate = (word >> (8 - k)) & kMask48;
            const std::int64_t bit = (at + std::int64_t(j)) * 8 + k;
            if ((hits & (1u << k)) && candidate == kBlockMagic)
                found.push_back({bit, StreamMark::Kind::Block});
            else if ((hits & (0x100u << k)) && candidate == kEndMagic)
                found.push_back({bit, StreamMark::Kind::End});
        }
    }
}

}  // namespace

void BlockScanner::Scan(const unsigned char* data, std::size_t length,
                        std::vector<StreamMark>& found) {
    constexpr std::size_t kKept = kSpan - 1;
    const std::size_t kept = tail_.size();
    const std::size_t total = kept + length;
    if (total < kSpan) {
        tail_.insert(tail_.end(), data, data + length);
        return;
    }
    // The marks that start in the kept bytes, which the first new bytes complete.
    const std::size_t joined = std::min(kept, total - kKept);
    if (joined > 0) {
        unsigned char joint[2 * kKept];
        std::copy(tail_.begin(), tail_.end(), joint);
        std::copy(data, data + std::min(length, kKept), joint + kept);
        ScanStarts(joint, joined, tailStart_, found);
    }
    // Then the marks that start in the new bytes, scanned where they are.
    const std::int64_t dataStart = tailStart_ + std::int64_t(kept);
    if (length > kKept) ScanStarts(data, length - kKept, dataStart, found);
    // The last bytes stay for the marks the next bytes complete.
    if (length >= kKept) {
        tail_.assign(data + length - kKept, data + length);
    } else {
        tail_.insert(tail_.end(), data, data + length);
        tail_.erase(tail_.begin(), tail_.end() - std::ptrdiff_t(kKept));
    }
    tailStart_ = dataStart + std::int64_t(length) - std::int64_t(tail_.size());
}

}  // namespace valdmoor
