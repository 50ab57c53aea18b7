#pragma once
// Single zstd frames, as the store keeps each chunk and each index: compressed with the raw
// length in the frame header, decompressed only into a buffer of exactly that length. A
// compressor or decompressor keeps libzstd's context for reuse; it belongs to one thread at a
// time.
//
// A frame may be made with the store's dictionary (FrameDictionary): its header then names the
// dictionary's id, and only a decompressor given that dictionary decodes it. A frame made
// without one names no id and decodes with or without a dictionary given, so chunks stored
// before the store had a dictionary stay readable beside those stored after.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;
struct ZSTD_CDict_s;
struct ZSTD_DDict_s;

namespace valdmoor::chunkstore {

// The level the publisher compresses chunks with (chosen by measurement, see the README).
inline constexpr int kDefaultChunkLevel = 8;

// A zstd dictionary (the format ZDICT_trainFromBuffer writes, whose header carries its id), as
// the store keeps it: never changed once written, named and signed by its SHA-256. Shared
// read-only by any number of compressors and decompressors on any threads; it outlives them.
class FrameDictionary {
  public:
    // Valid() is false when bytes are not a zstd dictionary with a non-zero id. A compressing
    // level (not 0) prepares the dictionary's tables for that level once, for every compressor
    // of that level to share.
    explicit FrameDictionary(std::span<const std::uint8_t> bytes, int compressingLevel = 0);
    ~FrameDictionary();
    FrameDictionary(const FrameDictionary&) = delete;
    FrameDictionary& operator=(const FrameDictionary&) = delete;

    bool Valid() const { return decoding_ != nullptr && id_ != 0; }
    unsigned Id() const { return id_; }
    std::span<const std::uint8_t> Bytes() const { return bytes_; }

  private:
    friend class FrameCompressor;
    friend class FrameDecompressor;
    std::vector<std::uint8_t> bytes_;
    unsigned id_ = 0;
    ZSTD_DDict_s* decoding_ = nullptr;
    int compressingLevel_ = 0;
    ZSTD_CDict_s* compressing_ = nullptr;
};

class FrameCompressor {
  public:
    // With a dictionary (valid, outliving the compressor), every frame is made with it.
    explicit FrameCompressor(int level, const FrameDictionary* dictionary = nullptr);
    ~FrameCompressor();
    FrameCompressor(const FrameCompressor&) = delete;
    FrameCompressor& operator=(const FrameCompressor&) = delete;

    // frame = one zstd frame of raw (replacing what it held). False only when libzstd fails.
    bool Compress(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>& frame);

  private:
    ZSTD_CCtx_s* context_ = nullptr;
    ZSTD_CDict_s* dictionary_ = nullptr;  // its own, when the dictionary has none for its level
    bool ready_ = false;
};

class FrameDecompressor {
  public:
    // dictionary, when given, is valid and outlives the decompressor.
    explicit FrameDecompressor(const FrameDictionary* dictionary = nullptr);
    ~FrameDecompressor();
    FrameDecompressor(const FrameDecompressor&) = delete;
    FrameDecompressor& operator=(const FrameDecompressor&) = delete;

    // Decodes frame into raw, whose size is the length expected. False for anything but exactly
    // one frame whose header states that length, names no dictionary or the one given, and whose
    // content decodes to it.
    bool Decompress(std::span<const std::uint8_t> frame, std::span<std::uint8_t> raw);

  private:
    ZSTD_DCtx_s* context_ = nullptr;
    const FrameDictionary* dictionary_;
};

// The raw length a frame's header states; false when the header is damaged or does not say.
bool FrameContentSize(std::span<const std::uint8_t> frame, std::uint64_t& size);

// The id of the dictionary a frame was made with, 0 for none (or a header too short to say).
unsigned FrameDictionaryId(std::span<const std::uint8_t> frame);

}  // namespace valdmoor::chunkstore
