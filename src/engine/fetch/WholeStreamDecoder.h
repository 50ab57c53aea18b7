#pragma once
// The entries' bzip2 streams decoded one after the other by libbz2 on the run's worker, each
// into the file of the entry at the cursor: the decoder of a request whose streams are too
// small to gain from more cores, and the one the other decoders hand a stream to when they do
// not take it themselves. A text where a stream should begin ("Missing <name>") is kept as the
// reply's text; bytes that do not decode fail the request with libbz2's code.
//
// Threads: the run's worker only. The decoder owns its libbz2 stream.

#include <bzlib.h>

#include <cstddef>
#include <cstdint>

#include "engine/decode/StreamDecoder.h"

namespace valdmoor {

class Reply;
class StageEntries;

class WholeStreamDecoder : public StreamDecoder {
  public:
    WholeStreamDecoder(StageEntries& entries, Reply& reply);
    ~WholeStreamDecoder() override;
    WholeStreamDecoder(const WholeStreamDecoder&) = delete;
    WholeStreamDecoder& operator=(const WholeStreamDecoder&) = delete;

    Error Feed(char* data, std::size_t length, std::int64_t before) override;
    Error Finish() override { return {}; }
    std::int64_t EntryReceived() const override { return Position(); }

    // What Take did with data[from, length): took it all (next == length), or ended a stream
    // at next, where the next stream's bytes begin, when asked to stop there.
    struct Taken {
        Error error;
        std::size_t next = 0;
    };
    Taken Take(char* data, std::size_t length, std::size_t from, std::int64_t before,
               bool stopAtStreamEnd);
    bool AtStreamStart() const { return ended_ || Position() == 0; }

  private:
    // Compressed bytes of the current stream taken in; of the last one until the next begins.
    std::int64_t Position() const;
    void Restart();
    Error TextInPlace(const char* data, std::size_t length, std::int64_t at);

    StageEntries& entries_;
    Reply& reply_;
    bz_stream stream_{};
    bool ended_ = false;  // the last stream ended; the next one's first byte starts afresh
};

}  // namespace valdmoor
