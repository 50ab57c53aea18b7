#pragma once
// The chunks of a reply that a decoder has taken in but not yet finished with, as libcurl
// delivered them: a decoder that finds a fault later can still quote the chunk in which a
// sequential decoder would have met it, and decode again from any point it has kept.
//
// Stream offsets count the bytes of one stream (or of one reply) from 0; a chunk may begin
// before its first stream byte (the end of the previous stream), which it keeps for quoting.
// One thread at a time; the chunks own copies of their bytes.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace valdmoor {

struct ReceivedChunk {
    QByteArray bytes;         // the whole chunk as it arrived
    std::size_t from;         // where its stream bytes begin in bytes
    std::int64_t first;       // stream offset of bytes[from]
    std::int64_t before = 0;  // what the stage had received before the chunk

    std::int64_t End() const { return first + std::int64_t(std::size_t(bytes.size()) - from); }
};

class ReceivedChunks {
  public:
    // The chunk of length bytes whose stream bytes begin at from; returns its record.
    const ReceivedChunk& Add(const char* data, std::size_t length, std::size_t from,
                             std::int64_t before = 0);
    // Lets go of the chunks that end at or before stream offset offset.
    void ReleaseBefore(std::int64_t offset);
    // Copies stream bytes [first, last) into out; they must be kept.
    void Copy(std::int64_t first, std::int64_t last, unsigned char* out) const;

    std::int64_t End() const { return end_; }  // stream bytes received so far
    const std::deque<ReceivedChunk>& Chunks() const { return chunks_; }

  private:
    std::deque<ReceivedChunk> chunks_;
    std::int64_t end_ = 0;
};

}  // namespace valdmoor
