#pragma once
// Finds the marks of a bzip2 stream, the block magic and the end-of-stream magic, at any bit
// position, in bytes that arrive piece by piece: a mark that straddles two pieces is found once
// the second arrives. A mark can also occur by chance inside a block's compressed data; the
// scanner reports it all the same and the decoder sorts it out.
//
// One thread at a time (the transfer's worker); the scanner owns only the last few bytes it saw
// and reads the others where they are.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace valdmoor {

struct StreamMark {
    enum class Kind { Block, End };
    std::int64_t bit;  // position of the mark's first bit in the stream
    Kind kind;
};

class BlockScanner {
  public:
    // Scans the stream's next length bytes (the first call gives the stream's first bytes) and
    // appends the marks that now lie wholly in what has been seen, in stream order.
    void Scan(const unsigned char* data, std::size_t length, std::vector<StreamMark>& found);

  private:
    // The last bytes seen (at most 6), where marks may start that later bytes complete.
    std::vector<unsigned char> tail_;
    std::int64_t tailStart_ = 0;  // stream offset of tail_[0]
};

}  // namespace valdmoor
