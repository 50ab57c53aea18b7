#pragma once
// The Huffman tables of one bzip2 block: the block's symbols (after move-to-front and the
// coding of zero runs) are cut into groups of 50, and each group is coded with whichever of 2
// to 6 tables suits it best. Tables start from slices of the alphabet and are refined a few
// times: each group picks its cheapest table, then each table is rebuilt from the groups that
// picked it. Pure function; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bzip2/BlockLimits.h"

namespace valdmoor {

constexpr int kMaxCodeLength = 17;  // decoders accept 20; a little slack as bzip2 keeps it

struct CodingTables {
    int count = 0;
    std::array<std::array<std::uint8_t, kMaxAlphabet>, kMaxTables> lengths{};
    std::vector<std::uint8_t> selectors;  // the table of each group, in order
};

// symbols: values below alphabet; frequencies: how often each occurs in symbols.
CodingTables ChooseTables(std::span<const std::uint16_t> symbols, int alphabet,
                          std::span<const std::uint32_t> frequencies);

}  // namespace valdmoor
