#include "chunkstore/ZstdFrame.h"

#include <zdict.h>
// For ZSTD_c_forceAttachDict, a parameter set through the stable ZSTD_CCtx_setParameter.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace valdmoor::chunkstore {

FrameDictionary::FrameDictionary(std::span<const std::uint8_t> bytes, int compressingLevel)
    : bytes_(bytes.begin(), bytes.end()),
      id_(ZDICT_getDictID(bytes_.data(), bytes_.size())),
      compressingLevel_(compressingLevel) {
    if (id_ == 0) return;
    decoding_ = ZSTD_createDDict(bytes_.data(), bytes_.size());
    if (compressingLevel != 0)
        compressing_ = ZSTD_createCDict(bytes_.data(), bytes_.size(), compressingLevel);
}

FrameDictionary::~FrameDictionary() {
    ZSTD_freeDDict(decoding_);
    ZSTD_freeCDict(compressing_);
}

FrameCompressor::FrameCompressor(int level, const FrameDictionary* dictionary)
    : context_(ZSTD_createCCtx()) {
    if (context_ == nullptr) return;
    // The checksum finds a damaged frame while it is decoded, before the chunk's id is checked.
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1)))
        return;
    if (dictionary != nullptr) {
        const std::span<const std::uint8_t> bytes = dictionary->Bytes();
        const bool shared =
            dictionary->compressing_ != nullptr && dictionary->compressingLevel_ == level;
        if (!shared) dictionary_ = ZSTD_createCDict(bytes.data(), bytes.size(), level);
        ZSTD_CDict_s* tables = shared ? dictionary->compressing_ : dictionary_;
        // Attached, a chunk searches the dictionary's own tables; copied (libzstd's choice for
        // inputs over 32 KiB at this level) each frame would first copy megabytes of them.
        if (tables == nullptr || ZSTD_isError(ZSTD_CCtx_refCDict(context_, tables)) ||
            ZSTD_isError(
                ZSTD_CCtx_setParameter(context_, ZSTD_c_forceAttachDict, ZSTD_dictForceAttach)))
            return;
    }
    ready_ = true;
}

FrameCompressor::~FrameCompressor() {
    ZSTD_freeCCtx(context_);
    ZSTD_freeCDict(dictionary_);
}

bool FrameCompressor::Compress(std::span<const std::uint8_t> raw,
                               std::vector<std::uint8_t>& frame) {
    if (!ready_) return false;
    // The level, the checksum and the dictionary stay for every frame.
    ZSTD_CCtx_reset(context_, ZSTD_reset_session_only);
    frame.resize(ZSTD_compressBound(raw.size()));
    const std::size_t written =
        ZSTD_compress2(context_, frame.data(), frame.size(), raw.data(), raw.size());
    if (ZSTD_isError(written)) return false;
    frame.resize(written);
    return true;
}

FrameDecompressor::FrameDecompressor(const FrameDictionary* dictionary)
    : context_(ZSTD_createDCtx()), dictionary_(dictionary) {}

FrameDecompressor::~FrameDecompressor() {
    ZSTD_freeDCtx(context_);
}

bool FrameDecompressor::Decompress(std::span<const std::uint8_t> frame,
                                   std::span<std::uint8_t> raw) {
    if (context_ == nullptr) return false;
    std::uint64_t stated = 0;
    if (!FrameContentSize(frame, stated) || stated != raw.size()) return false;
    if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) return false;
    // A frame made without the dictionary must decode without it: the dictionary would change
    // the repeat offsets and tables its first block starts from.
    const unsigned id = FrameDictionaryId(frame);
    const ZSTD_DDict* dictionary = nullptr;
    if (id != 0) {
        if (dictionary_ == nullptr || dictionary_->Id() != id) return false;
        dictionary = dictionary_->decoding_;
    }
    const std::size_t decoded = ZSTD_decompress_usingDDict(context_, raw.data(), raw.size(),
                                                           frame.data(), frame.size(), dictionary);
    return !ZSTD_isError(decoded) && decoded == raw.size();
}

bool FrameContentSize(std::span<const std::uint8_t> frame, std::uint64_t& size) {
    const unsigned long long stated = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (stated == ZSTD_CONTENTSIZE_ERROR || stated == ZSTD_CONTENTSIZE_UNKNOWN) return false;
    size = stated;
    return true;
}

unsigned FrameDictionaryId(std::span<const std::uint8_t> frame) {
    return ZSTD_getDictID_fromFrame(frame.data(), frame.size());
}

}  // namespace valdmoor::chunkstore
