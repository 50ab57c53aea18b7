#pragma once
// Prefix codes as a bzip2 block stores them: a length per symbol (1 to maxLength), every
// symbol of the alphabet coded, and codes handed out in order of length, then of symbol.
// Pure functions; any thread.

#include <cstdint>
#include <span>

namespace valdmoor {

// Huffman code lengths for the given symbol frequencies (two or more symbols, at most 258); a
// symbol that never occurs still gets a code. When the tree is deeper than maxLength the
// frequencies are flattened and the tree built again.
void MakeCodeLengths(std::span<const std::uint32_t> frequencies, int maxLength,
                     std::span<std::uint8_t> lengths);

// The canonical codes of those lengths, for writing most significant bit first.
void AssignCodes(std::span<const std::uint8_t> lengths, std::span<std::uint32_t> codes);

}  // namespace valdmoor
