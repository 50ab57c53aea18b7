#include "bzip2/encode/CodingTables.h"

#include <algorithm>

#include "bzip2/encode/HuffmanCode.h"

namespace valdmoor {
namespace {

constexpr int kRefinements = 4;

// Fewer tables for short blocks, where describing a table costs more than it saves.
int TableCount(std::size_t symbols) {
    if (symbols < 200) return 2;
    if (symbols < 600) return 3;
    if (symbols < 1200) return 4;
    if (symbols < 2400) return 5;
    return kMaxTables;
}

// Table t starts cheap on the t-th slice of the alphabet (slices of about equal frequency) and
// dear elsewhere, so that the first round already tells groups apart.
void SeedTables(CodingTables& tables, int alphabet, std::span<const std::uint32_t> frequencies,
                std::size_t total) {
    int from = 0;
    for (int t = 0; t < tables.count; ++t) {
        const int tablesLeft = tables.count - t;
        const std::size_t share = total / static_cast<std::size_t>(tablesLeft);
        int to = from;
        std::size_t taken = 0;
        // Leave at least one symbol to each later slice.
        while (to < alphabet - (tablesLeft - 1) && (taken < share || to == from))
            taken += frequencies[to++];
        if (tablesLeft == 1) to = alphabet;
        for (int s = 0; s < alphabet; ++s) tables.lengths[t][s] = (s >= from && s < to) ? 0 : 15;
        total -= std::min(total, taken);
        from = to;
    }
}

// Costs of all tables for a symbol, 16 bits each: tables 0-3 in the first word, 4-5 in the
// second. A group of 50 symbols of at most 17 bits cannot overflow a lane.
struct PackedCosts {
    std::array<std::uint64_t, kMaxAlphabet> low{}, high{};
};

PackedCosts Pack(const CodingTables& tables, int alphabet) {
    PackedCosts packed;
    for (int s = 0; s < alphabet; ++s) {
        std::uint64_t low = 0, high = 0;
        for (int t = 0; t < tables.count; ++t) {
            const std::uint64_t length = tables.lengths[t][s];
            if (t < 4)
                low |= length << (16 * t);
            else
                high |= length << (16 * (t - 4));
        }
        packed.low[s] = low;
        packed.high[s] = high;
    }
    return packed;
}

int Cheapest(std::uint64_t low, std::uint64_t high, int count) {
    int best = 0;
    unsigned bestCost = static_cast<unsigned>(low & 0xFFFF);
    for (int t = 1; t < count; ++t) {
        const std::uint64_t word = t < 4 ? low : high;
        const unsigned cost = static_cast<unsigned>((word >> (16 * (t & 3))) & 0xFFFF);
        if (cost < bestCost) bestCost = cost, best = t;
    }
    return best;
}

// One round: every group picks its cheapest table; every table is rebuilt from its groups.
void Refine(CodingTables& tables, std::span<const std::uint16_t> symbols, int alphabet) {
    const PackedCosts costs = Pack(tables, alphabet);
    std::array<std::array<std::uint32_t, kMaxAlphabet>, kMaxTables> counts{};
    std::size_t group = 0;
    for (std::size_t at = 0; at < symbols.size(); at += kGroupSize, ++group) {
        const std::size_t end = std::min(symbols.size(), at + kGroupSize);
        std::uint64_t low = 0, high = 0;
        for (std::size_t i = at; i < end; ++i) {
            low += costs.low[symbols[i]];
            high += costs.high[symbols[i]];
        }
        const int best = Cheapest(low, high, tables.count);
        tables.selectors[group] = static_cast<std::uint8_t>(best);
        for (std::size_t i = at; i < end; ++i) ++counts[best][symbols[i]];
    }
    for (int t = 0; t < tables.count; ++t)
        MakeCodeLengths(std::span(counts[t].data(), alphabet), kMaxCodeLength,
                        std::span(tables.lengths[t].data(), alphabet));
}

}  // namespace

CodingTables ChooseTables(std::span<const std::uint16_t> symbols, int alphabet,
                          std::span<const std::uint32_t> frequencies) {
    CodingTables tables;
    tables.count = TableCount(symbols.size());
    tables.selectors.resize((symbols.size() + kGroupSize - 1) / kGroupSize);
    SeedTables(tables, alphabet, frequencies, symbols.size());
    for (int round = 0; round < kRefinements; ++round) Refine(tables, symbols, alphabet);
    return tables;
}

}  // namespace valdmoor
