#include "engine/fetch/WholeStreamDecoder.h"

#include <QString>

#include "core/Assert.h"
#include "engine/decode/OutputWindow.h"
#include "engine/fetch/Reply.h"
#include "engine/fetch/StageEntries.h"

namespace valdmoor {

WholeStreamDecoder::WholeStreamDecoder(StageEntries& entries, Reply& reply)
    : entries_(entries), reply_(reply) {
    VALDMOOR_ASSERT(BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK);
}

WholeStreamDecoder::~WholeStreamDecoder() {
    BZ2_bzDecompressEnd(&stream_);
}

std::int64_t WholeStreamDecoder::Position() const {
    return std::int64_t(std::uint64_t(stream_.total_in_hi32) << 32 | stream_.total_in_lo32);
}

void WholeStreamDecoder::Restart() {
    BZ2_bzDecompressEnd(&stream_);
    stream_ = bz_stream{};
    VALDMOOR_ASSERT(BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK);
    ended_ = false;
}

Error WholeStreamDecoder::Feed(char* data, std::size_t length, std::int64_t before) {
    for (std::size_t from = 0; from < length;) {
        const Taken taken = Take(data, length, from, before, false);
        if (taken.error) return taken.error;
        from = taken.next;
    }
    return {};
}

WholeStreamDecoder::Taken WholeStreamDecoder::Take(char* data, std::size_t length, std::size_t from,
                                                   std::int64_t before, bool stopAtStreamEnd) {
    char window[kOutputWindow];
    if (ended_) Restart();
    stream_.next_in = data + from;
    stream_.avail_in = unsigned(length - from);
    while (stream_.avail_in > 0) {
        // Past the last entry no stream may begin: libbz2's answer to a stream it has ended.
        if (entries_.PastTheLast()) return {entries_.Damaged(BZ_PARAM_ERROR), from};
        stream_.next_out = window;
        stream_.avail_out = unsigned(kOutputWindow);
        const std::size_t taken = length - stream_.avail_in;  // of data, before this step
        const int result = BZ2_bzDecompress(&stream_);
        const std::size_t produced = kOutputWindow - stream_.avail_out;
        const std::size_t next = length - stream_.avail_in;
        if (result == BZ_DATA_ERROR_MAGIC) return {TextInPlace(data, length, before + taken), next};
        if (result != BZ_OK && result != BZ_STREAM_END) return {entries_.Damaged(result), next};
        if (Error error = entries_.Write(window, produced)) return {error, next};
        if (result == BZ_OK) continue;
        entries_.FinishCurrent();
        ended_ = true;
        if (Error error = entries_.OpenNext()) return {error, next};
        if (stopAtStreamEnd || next == length) return {{}, next};
        Restart();
        stream_.next_in = data + next;
        stream_.avail_in = unsigned(length - next);
    }
    return {{}, length};
}

// The chunk is kept whole as the server's text; the stage's count stops at where it began.
Error WholeStreamDecoder::TextInPlace(const char* data, std::size_t length, std::int64_t at) {
    reply_.TextInPlace(QString::fromLocal8Bit(data, qsizetype(length)), at);
    return reply_.Failure();
}

}  // namespace valdmoor
