#pragma once
// The blocks of a whole bzip2 stream as bit ranges, and one such range decoded by libbz2 and by
// BlockDecoder (BlockReference.h): for the tests that compare the two block by block.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "BlockReference.h"

namespace valdmoor::test {

// A block's bits in its stream: [start, end).
struct Range {
    std::int64_t start;
    std::int64_t end;
};

inline const unsigned char* Data(const QByteArray& stream) {
    return reinterpret_cast<const unsigned char*>(stream.constData());
}

DecodedBlock LibBz2Range(const QByteArray& stream, Range range, int level);
DecodedBlock OwnRange(const QByteArray& stream, Range range, int level,
                      std::size_t piece = 1 << 20);

// The stream's blocks: from mark to mark, a mark inside a block's data joined with the next
// until libbz2 takes the range. Throws when a block is left that libbz2 does not take.
std::vector<Range> BlocksOf(const QByteArray& stream);

}  // namespace valdmoor::test
