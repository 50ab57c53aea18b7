#pragma once
// A large stream decoded again in one sequential pass from one of its blocks (or from its
// start), over the chunks the parallel decoder kept and then over new ones as they come: the
// same libbz2 steps, 65,536-byte windows and chunk boundaries as decoding the whole stream in
// one pass, so a fault shows in the same chunk with the same code, and the output and the end
// are the same (ReplayPrefix.h says how the start is made).
//
// One thread at a time (the transfer's worker); the replay owns its libbz2 decoder.

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/decode/ReceivedChunks.h"

namespace valdmoor {

class StreamReplay {
  public:
    using Output = std::function<bool(const char* data, std::size_t length)>;
    struct Step {
        enum class Kind { More, End, Failed, Refused } kind = Kind::More;
        std::size_t end = 0;  // End: index in the chunk's bytes just past the stream
        int code = BZ_OK;     // Failed: libbz2's result
    };

    // Decodes from stream bit from: kHeaderBits for the stream's start, otherwise a block's
    // first bit, combined being the stream's combined CRC over the blocks before it.
    StreamReplay(int level, std::int64_t from, std::uint32_t combined);
    ~StreamReplay();
    StreamReplay(const StreamReplay&) = delete;
    StreamReplay& operator=(const StreamReplay&) = delete;

    // The chunk's stream bytes from the replay's position on; earlier ones are passed over.
    Step Feed(const ReceivedChunk& chunk, const Output& out);

  private:
    int Decode(const char* data, std::size_t length, const Output& out, std::size_t* left);

    bz_stream stream_{};
    std::vector<char> window_;
    std::int64_t next_ = 0;  // stream offset of the next original byte to give
    // Byte next_ begins with the end of the block before; our own block's last bits go there.
    std::optional<unsigned char> joined_;
    unsigned char ownBits_ = 0;  // the bits of joined_ that are ours
    std::size_t skip_ = 0;       // output of our own block still to pass over
    bool refused_ = false;       // out said no
};

}  // namespace valdmoor
