/*
 * Keeps a sliding run of chunks: Add appends at the running stream end, ReleaseBefore drops whole
 * chunks from the front, and Copy joins bytes across the borders of those left.
 */
#include "engine/decode/ReceivedChunks.h"

#include <algorithm>
#include <cstring>

#include "core/Assert.h"

namespace valdmoor {

const ReceivedChunk& ReceivedChunks::Add(const char* data, std::size_t length, std::size_t from,
                                         std::int64_t before) {
    chunks_.push_back({QByteArray(data, qsizetype(length)), from, end_, before});
    end_ += std::int64_t(length - from);
    // A deque keeps this reference valid through later Adds, until ReleaseBefore drops the chunk.
    return chunks_.back();
}

// A chunk reaching past offset stays whole; end_ is untouched, so offsets count on even when the
// deque empties.
void ReceivedChunks::ReleaseBefore(std::int64_t offset) {
    while (!chunks_.empty() && chunks_.front().End() <= offset) chunks_.pop_front();
}

void ReceivedChunks::Copy(std::int64_t first, std::int64_t last, unsigned char* out) const {
    VALDMOOR_ASSERT(!chunks_.empty() && first >= chunks_.front().first && last <= end_);
    // The chunks are in stream order: start at the last one that begins at or before first.
    auto at = std::upper_bound(
        chunks_.begin(), chunks_.end(), first,
        [](std::int64_t offset, const ReceivedChunk& chunk) { return offset < chunk.first; });
    if (at != chunks_.begin()) --at;
    for (; at != chunks_.end(); ++at) {
        const ReceivedChunk& chunk = *at;
        if (chunk.End() <= first) continue;
        if (chunk.first >= last) break;
        const std::int64_t from = std::max(first, chunk.first);
        const std::int64_t to = std::min(last, chunk.End());
        // With chunks [0, 100) (from 0) and [100, 200) (from 20), Copy(90, 110) takes 10 bytes at
        // index 90, then 10 at index 20.
        std::memcpy(out, chunk.bytes.constData() + chunk.from + (from - chunk.first),
                    std::size_t(to - from));
        out += to - from;
    }
}

}  // namespace valdmoor
