#pragma once
// Content-defined chunking (FastCDC with normalised chunking): a gear rolling hash over the bytes
// picks cut points that depend only on the bytes near them, so an insertion or a removal moves
// the cuts around it and leaves the later chunks with the same bytes (and the same ids). The gear
// table comes from a fixed seed: the publisher and every client cut alike. Pure functions; one
// Chunker may be used from several threads at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace valdmoor::chunkstore {

// The sizes a cut respects. Every chunk but a file's last is at least minimum bytes; none is
// more than maximum. average is a power of two: below it the hash must match one more bit than
// log2(average), above it one bit fewer, which keeps chunk sizes close to the average.
struct ChunkerParameters {
    std::uint32_t minimum = 0;
    std::uint32_t average = 0;
    std::uint32_t maximum = 0;

    bool operator==(const ChunkerParameters&) const = default;
};

// The smallest minimum and the largest maximum a chunker (and an index) accepts.
inline constexpr std::uint32_t kSmallestChunkMinimum = 1024;
inline constexpr std::uint32_t kLargestChunkMaximum = 16u << 20;

// What the publisher cuts with (chosen by measurement on the patch scenario, see the README).
ChunkerParameters DefaultChunkerParameters();

// minimum within [kSmallestChunkMinimum, average), average a power of two below maximum,
// maximum at most kLargestChunkMaximum.
bool ValidChunkerParameters(const ChunkerParameters& parameters);

class Chunker {
  public:
    // parameters must be valid (ValidChunkerParameters).
    explicit Chunker(const ChunkerParameters& parameters);

    const ChunkerParameters& Parameters() const { return parameters_; }

    // The length of the chunk that starts at data's first byte. data holds at least maximum
    // bytes, or else everything up to the end of the file: a caller cutting a stream keeps a
    // window of maximum bytes ahead of the cut. 0 only for empty data.
    std::size_t NextLength(std::span<const std::uint8_t> data) const;

    // The lengths of all chunks of a whole file, in order; empty for an empty file. A file of at
    // most maximum bytes is one chunk whatever its content: a small file is replaced whole when
    // it changes, and as one chunk it needs no index (its place is in files.xml).
    std::vector<std::uint32_t> Lengths(std::span<const std::uint8_t> file) const;

  private:
    ChunkerParameters parameters_;
    std::uint64_t strictMask_ = 0;  // below the average
    std::uint64_t looseMask_ = 0;   // from the average to the maximum
};

}  // namespace valdmoor::chunkstore
