#include "chunkstore/ZstdFrame.h"

#include <zstd.h>

namespace valdmoor::chunkstore {

FrameCompressor::FrameCompressor(int level) : context_(ZSTD_createCCtx()), level_(level) {}

FrameCompressor::~FrameCompressor() {
    ZSTD_freeCCtx(context_);
}

bool FrameCompressor::Compress(std::span<const std::uint8_t> raw,
                               std::vector<std::uint8_t>& frame) {
    if (context_ == nullptr) return false;
    ZSTD_CCtx_reset(context_, ZSTD_reset_session_and_parameters);
    // The checksum finds a damaged frame while it is decoded, before the chunk's id is checked.
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level_)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1)))
        return false;
    frame.resize(ZSTD_compressBound(raw.size()));
    const std::size_t written =
        ZSTD_compress2(context_, frame.data(), frame.size(), raw.data(), raw.size());
    if (ZSTD_isError(written)) return false;
    frame.resize(written);
    return true;
}

FrameDecompressor::FrameDecompressor() : context_(ZSTD_createDCtx()) {}

FrameDecompressor::~FrameDecompressor() {
    ZSTD_freeDCtx(context_);
}

bool FrameDecompressor::Decompress(std::span<const std::uint8_t> frame,
                                   std::span<std::uint8_t> raw) {
    if (context_ == nullptr) return false;
    std::uint64_t stated = 0;
    if (!FrameContentSize(frame, stated) || stated != raw.size()) return false;
    if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) return false;
    const std::size_t decoded =
        ZSTD_decompressDCtx(context_, raw.data(), raw.size(), frame.data(), frame.size());
    return !ZSTD_isError(decoded) && decoded == raw.size();
}

bool FrameContentSize(std::span<const std::uint8_t> frame, std::uint64_t& size) {
    const unsigned long long stated = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (stated == ZSTD_CONTENTSIZE_ERROR || stated == ZSTD_CONTENTSIZE_UNKNOWN) return false;
    size = stated;
    return true;
}

}  // namespace valdmoor::chunkstore
