#pragma once
// One of a bzip2 block's Huffman codes, made from its code lengths (canonical: codes given in
// order of length, then of symbol), decoded from a window of bits through a lookup of the next
// kLookupBits bits; only longer codes go through the per-length search.
//
// Plain value; Build on one thread, then Decode from any. Build refuses lengths that do not make
// a complete prefix code (every bit pattern the start of exactly one code), so that Decode needs
// no error path: such codes are never written by an encoder, and a block that has one is left
// to libbz2.

#include <array>
#include <cstdint>

#include "bzip2/BlockLimits.h"

namespace valdmoor {

class HuffmanTable {
  public:
    static constexpr int kMaxLength = 20;
    static constexpr int kMaxSymbols = kMaxAlphabet;
    static constexpr int kLookupBits = 10;

    // lengths[0..count) each 1..kMaxLength, count 2..kMaxSymbols.
    bool Build(const std::uint8_t* lengths, int count);

    // window holds the next bits most significant first (at least kMaxLength of them); returns
    // the symbol and sets length to its code's length.
    int Decode(std::uint64_t window, int& length) const {
        const std::uint16_t entry = lookup_[window >> (64 - kLookupBits)];
        if (entry != 0) {
            length = entry & 31;
            return entry >> 5;
        }
        return DecodeLong(window, length);
    }

  private:
    int DecodeLong(std::uint64_t window, int& length) const;

    // symbol << 5 | length for a code of at most kLookupBits bits; 0 where a longer code starts.
    std::array<std::uint16_t, 1 << kLookupBits> lookup_{};
    // Per length: the first code, the number of codes, where their symbols start in sorted_.
    std::array<std::uint32_t, kMaxLength + 1> first_{};
    std::array<std::uint32_t, kMaxLength + 1> count_{};
    std::array<std::uint16_t, kMaxLength + 1> start_{};
    std::array<std::uint16_t, kMaxSymbols> sorted_{};
};

}  // namespace valdmoor
