#pragma once
// One bzip2 stream built from blocks compressed independently, so that the blocks of one large
// file can be compressed on several threads and still travel as a single stream (the launcher
// decodes exactly one stream per file).
//
// A Bzip2StreamWriter belongs to one thread.

#include <cstdint>
#include <vector>

#include "bzip2/Bzip2Bits.h"
#include "bzip2/encode/BlockCompressor.h"

namespace valdmoor {

// Writes "BZh9", the blocks in order, and the end-of-stream mark with the combined CRC. Whole
// bytes wait until the caller takes them with TakePending().
class Bzip2StreamWriter {
  public:
    Bzip2StreamWriter();
    void Add(const CompressedBlock& block);
    void Finish();
    std::vector<std::uint8_t> TakePending();

  private:
    BitWriter bits_;
    std::uint32_t combinedCrc_ = 0;
};

}  // namespace valdmoor
