#pragma once
// The limits of a bzip2 block's coding, the same for the encoder that writes a block and the
// decoder that checks one (libbz2 checks the same).

#include <cstddef>

namespace valdmoor {

constexpr int kMaxTables = 6;           // Huffman tables per block, at least 2
constexpr std::size_t kGroupSize = 50;  // symbols coded with one table before the next selector
constexpr int kMaxSelectors = 18002;    // selectors a block may declare; more are read and dropped
constexpr int kMaxAlphabet = 258;       // zero-run digits, 255 positions, end of block

}  // namespace valdmoor
