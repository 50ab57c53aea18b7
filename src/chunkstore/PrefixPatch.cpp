/*
 * Makes and applies deltas in which the old file serves as a zstd prefix. MakePatch compresses in
 * one call; ApplyPatch is a PatchDecoder fed once and then asked whether it finished. The decoder
 * checks the frame header before it decodes anything, then keeps its place in patch and output
 * between calls, and a failure is kept so that later calls fail too. Both directions take their
 * window from PatchWindowLog, so they must go on sharing it.
 */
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

bool Set(ZSTD_CCtx* context, ZSTD_cParameter parameter, int value) {
    return !ZSTD_isError(ZSTD_CCtx_setParameter(context, parameter, value));
}

}  // namespace

int PatchWindowLog(std::uint64_t oldSize, std::uint64_t newSize) {
    // At least 1, so that span - 1 cannot wrap for two empty files. bit_width(span - 1) rounds the
    // log2 up: 200 MiB in all gives 28, and exactly 1 MiB gives 20.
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
    // Room for the worst case, cut down to the written size below. If compression fails, patch is
    // left holding no usable frame.
    patch.resize(ZSTD_compressBound(newFile.size()));
    const std::size_t written =
        ZSTD_compress2(c, patch.data(), patch.size(), newFile.data(), newFile.size());
    if (ZSTD_isError(written)) return false;
    patch.resize(written);
    return true;
}

bool ApplyPatch(std::span<const std::uint8_t> oldFile, std::span<const std::uint8_t> patch,
                std::span<std::uint8_t> newFile, const PatchOutput& produced) {
    PatchDecoder decoder(oldFile, newFile);
    // Feed also accepts a patch that is merely cut short; Finished is what refuses it.
    return decoder.Feed(patch, produced) && decoder.Finished(patch.size());
}

PatchDecoder::PatchDecoder(std::span<const std::uint8_t> oldFile, std::span<std::uint8_t> newFile)
    : oldFile_(oldFile), newFile_(newFile), context_(ZSTD_createDCtx()) {
    const int window = PatchWindowLog(oldFile.size(), newFile.size());
    // A constructor returns nothing, so a failed setup is kept in failed_ for Feed and Finished to
    // report. The prefix is referenced, not copied, which is why oldFile must outlive the decoder.
    failed_ = context_ == nullptr ||
              ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, window)) ||
              ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_stableOutBuffer, 1)) ||
              ZSTD_isError(ZSTD_DCtx_refPrefix(context_, oldFile.data(), oldFile.size()));
}

PatchDecoder::~PatchDecoder() {
    ZSTD_freeDCtx(context_);
}

bool PatchDecoder::Feed(std::span<const std::uint8_t> arrived, const PatchOutput& produced) {
    if (failed_) return false;
    if (!checked_) {
        // The header first: once it is whole, it must state exactly newFile's size.
        const std::size_t header = ZSTD_frameHeaderSize(arrived.data(), arrived.size());
        if (ZSTD_isError(header) || header > arrived.size()) {
            // Too few bytes for a header is no failure yet, so Feed gives true and waits. Once the
            // longest possible header would fit, waiting longer cannot help.
            failed_ = arrived.size() >= ZSTD_FRAMEHEADERSIZE_MAX;
            return !failed_;
        }
        std::uint64_t stated = 0;
        failed_ = !FrameContentSize(arrived, stated) || stated != newFile_.size();
        if (failed_) return false;
        checked_ = true;
    }
    failed_ = !Decode(arrived, produced);
    return !failed_;
}

// Fed in small steps, so that each step's output is handed on while it is still in cache. Bytes
// past the frame's end are refused.
bool PatchDecoder::Decode(std::span<const std::uint8_t> arrived, const PatchOutput& produced) {
    constexpr std::size_t kStep = 16 << 10;
    // A stable output buffer must be the same on each call, so this is rebuilt with the same start
    // and size, and with the position where the last call stopped.
    ZSTD_outBuffer out{newFile_.data(), newFile_.size(), given_};
    while (fed_ < arrived.size()) {
        if (left_ == 0) return false;
        ZSTD_inBuffer in{arrived.data() + fed_, std::min(kStep, arrived.size() - fed_), 0};
        while (in.pos < in.size && left_ != 0) {
            left_ = ZSTD_decompressStream(context_, &out, &in);
            if (ZSTD_isError(left_)) return false;
            // Stretches go out before the checksum at the frame's end is compared, so the result
            // as a whole counts only once Finished gives true.
            if (out.pos > given_ && produced &&
                !produced({newFile_.data() + given_, out.pos - given_}))
                return false;
            given_ = out.pos;
            if (left_ != 0 && out.pos == out.size && in.pos < in.size) return false;
        }
        fed_ += in.pos;
    }
    return true;
}

bool PatchDecoder::Finished(std::size_t patchSize) const {
    return !failed_ && left_ == 0 && fed_ == patchSize && given_ == newFile_.size();
}

}  // namespace valdmoor::chunkstore
