#include "chunkstore/PrefixPatch.h"

// For ZSTD_d_stableOutBuffer: the decoder writes into the caller's buffer, without a window.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "chunkstore/ZstdFrame.h"

namespace valdmoor::chunkstore {

namespace {

struct CompressorFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DecompressorFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

bool Set(ZSTD_CCtx* context, ZSTD_cParameter parameter, int value) {
    return !ZSTD_isError(ZSTD_CCtx_setParameter(context, parameter, value));
}

}  // namespace

int PatchWindowLog(std::uint64_t oldSize, std::uint64_t newSize) {
    const std::uint64_t span = std::max<std::uint64_t>(oldSize + newSize, 1);
    const int log = static_cast<int>(std::bit_width(span - 1));
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    return std::clamp(log, bounds.lowerBound, bounds.upperBound);
}

bool MakePatch(std::span<const std::uint8_t> oldFile, std::span<const std::uint8_t> newFile,
               int level, std::vector<std::uint8_t>& patch) {
    const std::unique_ptr<ZSTD_CCtx, CompressorFree> context(ZSTD_createCCtx());
    if (!context) return false;
    ZSTD_CCtx* c = context.get();
    if (!Set(c, ZSTD_c_compressionLevel, level) ||
        !Set(c, ZSTD_c_windowLog, PatchWindowLog(oldFile.size(), newFile.size())) ||
        !Set(c, ZSTD_c_enableLongDistanceMatching, 1) || !Set(c, ZSTD_c_checksumFlag, 1) ||
        ZSTD_isError(ZSTD_CCtx_refPrefix(c, oldFile.data(), oldFile.size())))
        return false;
    patch.resize(ZSTD_compressBound(newFile.size()));
    const std::size_t written =
        ZSTD_compress2(c, patch.data(), patch.size(), newFile.data(), newFile.size());
    if (ZSTD_isError(written)) return false;
    patch.resize(written);
    return true;
}

bool ApplyPatch(std::span<const std::uint8_t> oldFile, std::span<const std::uint8_t> patch,
                std::span<std::uint8_t> newFile, const PatchOutput& produced) {
    std::uint64_t stated = 0;
    if (!FrameContentSize(patch, stated) || stated != newFile.size()) return false;
    if (ZSTD_findFrameCompressedSize(patch.data(), patch.size()) != patch.size()) return false;
    const std::unique_ptr<ZSTD_DCtx, DecompressorFree> context(ZSTD_createDCtx());
    if (!context) return false;
    ZSTD_DCtx* d = context.get();
    const int window = PatchWindowLog(oldFile.size(), newFile.size());
    if (ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, window)) ||
        ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_stableOutBuffer, 1)) ||
        ZSTD_isError(ZSTD_DCtx_refPrefix(d, oldFile.data(), oldFile.size())))
        return false;
    // Fed in small steps, so that each step's output is handed on while it is still in cache.
    constexpr std::size_t kStep = 16 << 10;
    ZSTD_outBuffer out{newFile.data(), newFile.size(), 0};
    std::size_t given = 0;
    std::size_t left = 1;
    for (std::size_t at = 0; at < patch.size() && left != 0;) {
        ZSTD_inBuffer in{patch.data() + at, std::min(kStep, patch.size() - at), 0};
        while (in.pos < in.size && left != 0) {
            left = ZSTD_decompressStream(d, &out, &in);
            if (ZSTD_isError(left)) return false;
            if (out.pos > given && produced && !produced({newFile.data() + given, out.pos - given}))
                return false;
            given = out.pos;
            if (left != 0 && out.pos == out.size && in.pos < in.size) return false;
        }
        at += in.pos;
    }
    return left == 0 && out.pos == newFile.size();
}

}  // namespace valdmoor::chunkstore
