#include "bzip2/encode/HuffmanCode.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>

#include "bzip2/BlockLimits.h"

namespace valdmoor {
namespace {

constexpr std::size_t kMaxSymbols = kMaxAlphabet;

// Builds the tree with two queues (leaves by weight, then inner nodes in the order they are
// made, which is by weight too) and returns the depth of the deepest leaf.
int BuildLengths(std::span<const std::uint64_t> weights, std::span<std::uint8_t> lengths) {
    const std::size_t n = weights.size();
    std::array<std::uint16_t, kMaxSymbols> leaves{};
    std::iota(leaves.begin(), leaves.begin() + n, std::uint16_t{0});
    std::stable_sort(leaves.begin(), leaves.begin() + n,
                     [&](std::uint16_t a, std::uint16_t b) { return weights[a] < weights[b]; });
    // Nodes 0..n-1 are the leaves, n.. the inner nodes.
    std::array<std::uint64_t, 2 * kMaxSymbols> weight{};
    std::array<std::uint16_t, 2 * kMaxSymbols> parent{};
    std::copy(weights.begin(), weights.end(), weight.begin());
    std::size_t nextLeaf = 0, nextInner = n, made = n;
    auto take = [&]() -> std::size_t {
        if (nextLeaf < n && (nextInner == made || weight[leaves[nextLeaf]] <= weight[nextInner]))
            return leaves[nextLeaf++];
        return nextInner++;
    };
    while (made < 2 * n - 1) {
        const std::size_t a = take(), b = take();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<std::uint16_t>(made);
        ++made;
    }
    std::array<std::uint8_t, 2 * kMaxSymbols> depth{};
    int deepest = 0;
    for (std::size_t node = made - 1; node-- > 0;) {
        depth[node] = static_cast<std::uint8_t>(depth[parent[node]] + 1);
        if (node < n) deepest = std::max<int>(deepest, depth[node]);
    }
    std::copy(depth.begin(), depth.begin() + n, lengths.begin());
    return deepest;
}

}  // namespace

void MakeCodeLengths(std::span<const std::uint32_t> frequencies, int maxLength,
                     std::span<std::uint8_t> lengths) {
    const std::size_t n = frequencies.size();
    if (n < 2 || n > kMaxSymbols || lengths.size() < n)
        throw std::invalid_argument("alphabet size out of range for a bzip2 code");
    std::array<std::uint64_t, kMaxSymbols> weights{};
    for (std::size_t i = 0; i < n; ++i) weights[i] = std::max<std::uint32_t>(frequencies[i], 1);
    // Halving the weights (never below one) makes the tree shallower; all ones gives a tree of
    // depth ceil(log2(n)) <= 9, so this ends.
    while (BuildLengths(std::span(weights.data(), n), lengths) > maxLength)
        for (std::size_t i = 0; i < n; ++i) weights[i] = 1 + weights[i] / 2;
}

void AssignCodes(std::span<const std::uint8_t> lengths, std::span<std::uint32_t> codes) {
    const auto [shortest, longest] = std::minmax_element(lengths.begin(), lengths.end());
    std::uint32_t code = 0;
    for (int length = *shortest; length <= *longest; ++length) {
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
            if (lengths[symbol] == length) codes[symbol] = code++;
        code <<= 1;
    }
}

}  // namespace valdmoor
