#pragma once
// The start of a stream that lets libbz2 decode a large stream again from one of its blocks, as
// if it had decoded everything before: the stream's header, then one small block of our own
// whose length leaves the next bit at the same position within a byte as that block in the
// original, and whose CRC is the original's combined CRC so far. The original's bytes then
// follow byte for byte, so libbz2 takes them in at the same points as it would have in one
// sequential pass, and meets a fault in the same chunk.
//
// Plain functions, any thread.

#include <cstddef>
#include <cstdint>

#include "bzip2/Bzip2Bits.h"

namespace valdmoor {

struct ReplayStart {
    BitWriter bits;          // header and block; bits.BitCount() % 8 is the phase asked for
    std::size_t output = 0;  // bytes the block decodes to, which are not the original's
};

// level: the stream's block size digit; phase: the original block's first bit % 8; combined:
// the original's combined CRC over the blocks before it.
ReplayStart MakeReplayStart(int level, int phase, std::uint32_t combined);

}  // namespace valdmoor
