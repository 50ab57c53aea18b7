#include "bzip2/encode/RotationSort.h"

#include <divsufsort.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace valdmoor {

namespace {

constexpr std::size_t kPadding = 8;  // readable bytes past the doubled block

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Two candidates i and j race: their rotations are compared from offset k on, eight bytes at a
// time; at the first difference the larger one, and every start up to that offset past it,
// cannot be least. Only starts at the block's least byte can be, so a loser's next candidate
// is the next such start (memchr skips the rest; with base64 text that is 63 starts in 64,
// each of which cost a mispredicted comparison). twice holds the block twice and kPadding
// bytes more.
std::size_t LeastRotationOfDoubled(const std::uint8_t* twice, std::size_t n) {
    const std::uint8_t least = *std::min_element(twice, twice + n);
    auto candidate = [&](std::size_t from) {
        if (from >= n) return n;
        const void* found = std::memchr(twice + from, least, n - from);
        return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - twice)
                     : n;
    };
    std::size_t i = candidate(0), j = candidate(i + 1), k = 0;
    while (i < n && j < n && k < n) {
        const std::uint64_t difference = Load64(twice + i + k) ^ Load64(twice + j + k);
        if (difference == 0) {
            k += 8;
            continue;
        }
        // The first differing byte in memory order: the lowest one of a little-endian load.
        std::size_t at = k;
        if constexpr (std::endian::native == std::endian::little)
            at += static_cast<std::size_t>(__builtin_ctzll(difference)) / 8;
        else
            while (twice[i + at] == twice[j + at]) ++at;
        if (at >= n) break;  // the rotations are equal: the block is periodic
        if (twice[i + at] > twice[j + at])
            i = candidate(i + at + 1);
        else
            j = candidate(j + at + 1);
        if (i == j) j = candidate(j + 1);
        k = 0;
    }
    return std::min(i, j);
}

void FillDoubled(std::vector<std::uint8_t>& twice, std::span<const std::uint8_t> block) {
    const std::size_t n = block.size();
    twice.resize(2 * n + kPadding);
    std::memcpy(twice.data(), block.data(), n);
    std::memcpy(twice.data() + n, block.data(), n);
    std::memset(twice.data() + 2 * n, 0, kPadding);
}

}  // namespace

std::size_t LeastRotation(std::span<const std::uint8_t> block) {
    std::vector<std::uint8_t> twice;
    FillDoubled(twice, block);
    return LeastRotationOfDoubled(twice.data(), block.size());
}

std::uint32_t RotationSorter::Transform(std::span<const std::uint8_t> block, std::uint8_t* last) {
    const std::size_t n = block.size();
    if (n == 0 || n > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error("block size out of range for sorting");
    FillDoubled(twice_, block);
    const std::size_t start = LeastRotationOfDoubled(twice_.data(), n);
    const std::uint8_t* turned = twice_.data() + start;
    order_.resize(n);
    if (divsufsort(turned, order_.data(), static_cast<std::int32_t>(n)) != 0)
        throw std::runtime_error("sorting the block failed");
    // The block itself starts n - start bytes into the turned copy.
    const std::size_t own = start == 0 ? 0 : n - start;
    std::uint32_t row = 0;
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t offset = static_cast<std::size_t>(order_[r]);
        last[r] = turned[offset == 0 ? n - 1 : offset - 1];
        if (offset == own) row = static_cast<std::uint32_t>(r);
    }
    return row;
}

}  // namespace valdmoor
