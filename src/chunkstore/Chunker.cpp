/*
 * Cuts bytes into chunks where the tested top bits of a rolling gear hash are all zero. The
 * constructor turns the average size into two masks, NextLength uses them to find one cut without
 * keeping state between calls, and Lengths repeats that on what remains of a file. Changing the
 * gear table would move the cuts, and new chunks would stop matching old ones.
 */
#include "chunkstore/Chunker.h"

#include <algorithm>
#include <array>
#include <bit>

namespace valdmoor::chunkstore {

namespace {

// splitmix64 from a fixed seed: the same 256 gear values on every machine and in every version.
constexpr std::array<std::uint64_t, 256> MakeGearTable() {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t state = 0x56616c646d6f6f72ull;  // "Valdmoor"
    for (std::uint64_t& value : table) {
        state += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        value = z ^ (z >> 31);
    }
    return table;
}
constexpr std::array<std::uint64_t, 256> kGear = MakeGearTable();

// The hash shifts left, so its top bits depend on the most bytes (the last 64): the masks test
// those.
constexpr std::uint64_t TopBits(int count) {
    // A shift by 64 would be undefined, hence the case for 0. TopBits(15) sets bits 49 to 63.
    return count <= 0 ? 0 : ~std::uint64_t{0} << (64 - count);
}

}  // namespace

ChunkerParameters DefaultChunkerParameters() {
    return ChunkerParameters{.minimum = 4u << 10, .average = 16u << 10, .maximum = 64u << 10};
}

bool ValidChunkerParameters(const ChunkerParameters& p) {
    return p.minimum >= kSmallestChunkMinimum && p.minimum < p.average &&
           std::has_single_bit(p.average) && p.average < p.maximum &&
           p.maximum <= kLargestChunkMaximum;
}

Chunker::Chunker(const ChunkerParameters& parameters) : parameters_(parameters) {
    // For a power of two the trailing zeros are its log2: 16 KiB gives 14, so the masks test 15
    // and then 13 bits.
    const int bits = std::countr_zero(parameters.average);
    strictMask_ = TopBits(bits + 1);
    looseMask_ = TopBits(bits - 1);
}

std::size_t Chunker::NextLength(std::span<const std::uint8_t> data) const {
    if (data.size() <= parameters_.minimum) return data.size();
    const std::size_t end = std::min<std::size_t>(data.size(), parameters_.maximum);
    const std::size_t normal = std::min<std::size_t>(end, parameters_.average);
    std::uint64_t hash = 0;
    // The hash starts empty here, so the skipped bytes have no influence on the cut, and the
    // shortest cut the hash can make is minimum + 1 bytes.
    std::size_t i = parameters_.minimum;
    for (; i < normal; ++i) {
        hash = (hash << 1) + kGear[data[i]];
        if ((hash & strictMask_) == 0) return i + 1;
    }
    for (; i < end; ++i) {
        hash = (hash << 1) + kGear[data[i]];
        if ((hash & looseMask_) == 0) return i + 1;
    }
    return end;
}

std::vector<std::uint32_t> Chunker::Lengths(std::span<const std::uint8_t> file) const {
    std::vector<std::uint32_t> lengths;
    if (file.empty()) return lengths;
    if (file.size() <= parameters_.maximum) return {static_cast<std::uint32_t>(file.size())};
    lengths.reserve(file.size() / parameters_.average + 1);
    // NextLength gives at least 1 for non-empty data, so this ends.
    while (!file.empty()) {
        const std::size_t length = NextLength(file);
        lengths.push_back(static_cast<std::uint32_t>(length));
        file = file.subspan(length);
    }
    return lengths;
}

}  // namespace valdmoor::chunkstore
