#pragma once
// What one request's reply is decoded by: chosen once, when the request is made, by the kind of
// request and what it asks for (fetch/Decoding.h), it takes the reply's bytes as libcurl delivers
// them and writes what they decode to into the stage's entries (StageEntries.h), one entry's
// stream after the other: the file opened when its stream begins, checked and put in place when
// it ends. A new kind of transfer adds a decoder of its own behind this interface.
//
// Threads: Feed, Finish and EntryReceived on the run's worker. A decoder may use threads of its
// own or the decode pool; what they find comes back to the worker through Feed and Finish, and
// none of them touches the run's state. The request owns its decoder; the entries and the pool
// outlive it.

#include <cstddef>
#include <cstdint>

#include "core/Error.h"

namespace valdmoor {

class StreamDecoder {
  public:
    virtual ~StreamDecoder() = default;

    // A chunk of the reply; before: what the stage had received before it (a text in place of
    // a stream is counted from there). A failed Error ends the transfer: it says why, and the
    // player's message for it is in the request's Reply.
    virtual Error Feed(char* data, std::size_t length, std::int64_t before) = 0;
    // The reply has ended (whichever way): what is still being decoded is finished and written,
    // as Feed would have; a stream that simply has not ended yet is no failure here.
    virtual Error Finish() = 0;
    // Compressed bytes of the entry at the cursor taken in so far, for its bar.
    virtual std::int64_t EntryReceived() const = 0;
};

}  // namespace valdmoor
