#pragma once
// The Burrows-Wheeler transform as bzip2 defines it: the block's cyclic rotations sorted, the
// last byte of each in that order, and the row at which the block itself stands.
//
// A suffix sorter orders suffixes, not rotations: the two orders differ where a suffix is a
// prefix of a longer one. They agree for a block that starts at its lexicographically least
// rotation (then comparing past a suffix's end means comparing that least rotation with
// another). So the block is sorted turned to that rotation, and the rows are counted from it.
// Rotations that are equal (a periodic block) have equal last bytes, so their order among
// themselves does not change the output.
//
// One thread per object; it keeps its buffers (six bytes per input byte) from block to block.

#include <cstdint>
#include <span>
#include <vector>

namespace valdmoor {

class RotationSorter {
  public:
    // Writes block.size() bytes to last and returns the row of the block itself. block holds
    // 1 to 2^31 - 1 bytes; throws std::runtime_error when the sorter fails (no memory).
    std::uint32_t Transform(std::span<const std::uint8_t> block, std::uint8_t* last);

  private:
    std::vector<std::uint8_t> twice_;  // the block twice: from any rotation on, n bytes follow
    std::vector<std::int32_t> order_;  // the sorted rotations, as offsets from the least one
};

// Where the lexicographically least rotation of block starts (the first such, for a periodic
// block). Linear time.
std::size_t LeastRotation(std::span<const std::uint8_t> block);

}  // namespace valdmoor
