#pragma once
// Single zstd frames, as the store keeps each chunk and each index: compressed with the raw
// length in the frame header, decompressed only into a buffer of exactly that length. A
// compressor or decompressor keeps libzstd's context for reuse; it belongs to one thread at a
// time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace valdmoor::chunkstore {

// The level the publisher compresses chunks with (chosen by measurement, see the README).
inline constexpr int kDefaultChunkLevel = 9;

class FrameCompressor {
  public:
    explicit FrameCompressor(int level);
    ~FrameCompressor();
    FrameCompressor(const FrameCompressor&) = delete;
    FrameCompressor& operator=(const FrameCompressor&) = delete;

    // frame = one zstd frame of raw (replacing what it held). False only when libzstd fails.
    bool Compress(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>& frame);

  private:
    ZSTD_CCtx_s* context_ = nullptr;
    int level_;
};

class FrameDecompressor {
  public:
    FrameDecompressor();
    ~FrameDecompressor();
    FrameDecompressor(const FrameDecompressor&) = delete;
    FrameDecompressor& operator=(const FrameDecompressor&) = delete;

    // Decodes frame into raw, whose size is the length expected. False for anything but exactly
    // one frame whose header states that length and whose content decodes to it.
    bool Decompress(std::span<const std::uint8_t> frame, std::span<std::uint8_t> raw);

  private:
    ZSTD_DCtx_s* context_ = nullptr;
};

// The raw length a frame's header states; false when the header is damaged or does not say.
bool FrameContentSize(std::span<const std::uint8_t> frame, std::uint64_t& size);

}  // namespace valdmoor::chunkstore
