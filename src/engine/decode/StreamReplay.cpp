/*
 * Primes a libbz2 decoder with a small substitute block, then runs the original compressed bytes
 * through it chunk by chunk. The constructor notes how much output to drop and which original byte
 * comes next; Feed cuts the new part out of a chunk and hands it to Decode, which passes the
 * result on window by window. Chunks have to come in stream order, since next_ only moves forward.
 */
#include "engine/decode/StreamReplay.h"

#include <algorithm>

#include "bzip2/Bzip2Bits.h"
#include "core/Assert.h"
#include "engine/decode/OutputWindow.h"
#include "engine/decode/ReplayPrefix.h"

namespace valdmoor {

StreamReplay::StreamReplay(int level, std::int64_t from, std::uint32_t combined)
    : window_(kOutputWindow) {
    VALDMOOR_ASSERT(BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK);
    if (from == kHeaderBits) return;  // the original from its first byte
    const int phase = int(from % 8);
    ReplayStart start = MakeReplayStart(level, phase, combined);
    skip_ = start.output;
    next_ = from / 8;
    std::vector<unsigned char> prefix = start.bits.Take();
    if (phase != 0) {  // the prefix's last byte ends in the original byte's first bits
        joined_ = prefix.back();
        // The mask covers the top phase bits: from 1003 gives phase 3, next_ 125 and mask 0xE0.
        // The partial byte waits for Feed to complete it, as libbz2 takes whole bytes.
        ownBits_ = static_cast<unsigned char>(0xFF00 >> phase);
        prefix.pop_back();
    }
    // Output made here falls within skip_, so the empty out is not called.
    std::size_t left = 0;
    VALDMOOR_ASSERT(
        Decode(reinterpret_cast<const char*>(prefix.data()), prefix.size(), {}, &left) == BZ_OK);
}

StreamReplay::~StreamReplay() {
    BZ2_bzDecompressEnd(&stream_);
}

int StreamReplay::Decode(const char* data, std::size_t length, const Output& out,
                         std::size_t* left) {
    stream_.next_in = const_cast<char*>(data);
    stream_.avail_in = unsigned(length);
    int result = BZ_OK;
    while (stream_.avail_in > 0) {
        stream_.next_out = window_.data();
        stream_.avail_out = unsigned(window_.size());
        result = BZ2_bzDecompress(&stream_);
        std::size_t produced = window_.size() - stream_.avail_out;
        const char* begin = window_.data();
        const std::size_t passed = std::min(skip_, produced);
        skip_ -= passed;
        begin += passed;
        produced -= passed;
        if (result != BZ_OK && result != BZ_STREAM_END) break;
        if (produced > 0 && !out(begin, produced)) {
            refused_ = true;
            break;
        }
        if (result == BZ_STREAM_END) break;
    }
    *left = stream_.avail_in;
    return result;
}

StreamReplay::Step StreamReplay::Feed(const ReceivedChunk& chunk, const Output& out) {
    Step step;
    const std::int64_t first = std::max(next_, chunk.first);
    if (first >= chunk.End()) return step;
    // With chunk.first 100, chunk.from 4 and next_ 125, at is 29.
    const std::size_t at = chunk.from + std::size_t(first - chunk.first);
    const std::size_t length = std::size_t(chunk.bytes.size()) - at;
    const char* data = chunk.bytes.constData() + at;
    std::vector<char> joined;
    if (joined_) {
        // The chunk is const, so the merge works on a copy; its equal length keeps step.end right.
        joined.assign(data, data + length);
        joined[0] = static_cast<char>((*joined_ & ownBits_) | (joined[0] & ~ownBits_));
        joined_.reset();
        data = joined.data();
    }
    next_ = chunk.End();
    std::size_t left = 0;
    const int result = Decode(data, length, out, &left);
    // Looked at first, because a refusal leaves result at BZ_OK or BZ_STREAM_END.
    if (refused_) {
        step.kind = Step::Kind::Refused;
    } else if (result == BZ_STREAM_END) {
        step.kind = Step::Kind::End;
        step.end = at + (length - left);
    } else if (result != BZ_OK) {
        step.kind = Step::Kind::Failed;
        step.code = result;
    }
    return step;
}

}  // namespace valdmoor
