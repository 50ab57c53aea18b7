/*
 * Sorts symbols by code length, then by value, so that a code's distance from the first code of
 * its length finds its symbol. Build also spreads the short codes over lookup_, and DecodeLong
 * searches the longer ones by length. A refused Build has already replaced count_, so decode only
 * after one that returned true.
 */
#include "bzip2/decode/HuffmanTable.h"

namespace valdmoor {

bool HuffmanTable::Build(const std::uint8_t* lengths, int count) {
    count_.fill(0);
    for (int symbol = 0; symbol < count; ++symbol) ++count_[lengths[symbol]];
    // Complete: the codes of every length together fill the code space exactly.
    std::uint64_t filled = 0;
    for (int length = 1; length <= kMaxLength; ++length)
        filled += std::uint64_t(count_[length]) << (kMaxLength - length);
    if (filled != std::uint64_t(1) << kMaxLength) return false;

    std::uint32_t code = 0;
    std::uint16_t start = 0;
    for (int length = 1; length <= kMaxLength; ++length) {
        first_[length] = code;
        start_[length] = start;
        // With lengths 1, 2, 2 the first codes are 0, then (0 + 1) << 1 = binary 10.
        code = (code + count_[length]) << 1;
        start = std::uint16_t(start + count_[length]);
    }
    // A copy, since decoding still needs start_ unchanged.
    std::array<std::uint16_t, kMaxLength + 1> next = start_;
    for (int symbol = 0; symbol < count; ++symbol)
        sorted_[next[lengths[symbol]]++] = std::uint16_t(symbol);

    // Clears the previous code's entries, as zero must mean a longer code.
    lookup_.fill(0);
    for (int length = 1; length <= kLookupBits; ++length) {
        const int spread = kLookupBits - length;
        for (std::uint32_t i = 0; i < count_[length]; ++i) {
            const std::uint16_t entry = std::uint16_t(sorted_[start_[length] + i] << 5 | length);
            // Code 5 of length 8 fills entries 20 to 23.
            const std::uint32_t from = (first_[length] + i) << spread;
            for (std::uint32_t k = 0; k < (1u << spread); ++k) lookup_[from + k] = entry;
        }
    }
    return true;
}

int HuffmanTable::DecodeLong(std::uint64_t window, int& length) const {
    // The code is complete, so one of the lengths matches; the last is taken without looking.
    for (length = kLookupBits + 1; length < kMaxLength; ++length) {
        // Shorter codes are ruled out by now, so this cannot go below zero.
        const std::uint32_t offset = std::uint32_t(window >> (64 - length)) - first_[length];
        if (offset < count_[length]) return sorted_[start_[length] + offset];
    }
    // The loop has left length at kMaxLength.
    return sorted_[start_[kMaxLength] + std::uint32_t(window >> (64 - kMaxLength)) -
                   first_[kMaxLength]];
}

}  // namespace valdmoor
