#include "tools/publish/RotationSort.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace valdmoor::publish {

// Two candidates i < j (or j < i) race: their rotations are compared from offset k on; at the
// first difference the larger one, and every start up to that offset past it, cannot be least.
std::size_t LeastRotation(std::span<const std::uint8_t> block) {
    const std::size_t n = block.size();
    auto at = [&](std::size_t index) { return block[index >= n ? index - n : index]; };
    std::size_t i = 0, j = 1, k = 0;
    while (i < n && j < n && k < n) {
        const std::uint8_t a = at(i + k), b = at(j + k);
        if (a == b) {
            ++k;
            continue;
        }
        if (a > b)
            i += k + 1;
        else
            j += k + 1;
        if (i == j) ++j;
        k = 0;
    }
    return std::min(i, j);
}

std::uint32_t RotationSorter::Transform(std::span<const std::uint8_t> block, std::uint8_t* last) {
    const std::size_t n = block.size();
    if (n == 0 || n > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error("block size out of range for sorting");
    const std::size_t start = LeastRotation(block);
    turned_.resize(n);
    order_.resize(n);
    std::memcpy(turned_.data(), block.data() + start, n - start);
    std::memcpy(turned_.data() + (n - start), block.data(), start);
    if (divsufsort(turned_.data(), order_.data(), static_cast<std::int32_t>(n)) != 0)
        throw std::runtime_error("sorting the block failed");
    // The block itself starts n - start bytes into the turned copy.
    const std::size_t own = start == 0 ? 0 : n - start;
    std::uint32_t row = 0;
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t offset = static_cast<std::size_t>(order_[r]);
        last[r] = turned_[offset == 0 ? n - 1 : offset - 1];
        if (offset == own) row = static_cast<std::uint32_t>(r);
    }
    return row;
}

}  // namespace valdmoor::publish
