#pragma once
// How the run's requests are decoded: the decode pool (made when a decoder first needs it) and
// the decoder of the request in progress, chosen once when the request is made (Choose):
//
//   a batch (download.php):  BatchDecoder, the small entries cut apart and decoded on the pool;
//   one file larger than parallelStreamSize:  LargeStreamDecoder, its stream on every core;
//   any other file:  WholeStreamDecoder, through libbz2 on the run's worker.
//
// Threads: the run's worker. Decoding owns the pool and the decoder, and lets the decoder go
// before the pool its jobs run on; and what the decoding threads (the pool's workers, the
// decoders' writer threads, a large file's digest threads) hand on when they fail (Failure),
// which outlives both.

#include <cstdint>
#include <memory>

#include "core/ThreadFailure.h"
#include "engine/decode/BatchStreamCutter.h"
#include "engine/decode/DecodePool.h"
#include "engine/decode/StreamDecoder.h"
#include "engine/fetch/LargeFile.h"
#include "engine/fetch/Reply.h"

namespace valdmoor {

class StageEntries;

class Decoding {
  public:
    Decoding() = default;
    ~Decoding();
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    // A stream longer than this is decoded on every core (tests make it small).
    std::int64_t parallelStreamSize = LargeFileThreshold;
    // A batch entry this large or larger is decoded block by block on every core.
    std::int64_t blocksEntrySize = BatchStreamCutter::kBlocksEntry;
    // The decode pool's workers; 0: one per logical processor (tests make it small).
    unsigned poolThreads = 0;

    // The decoder of a request of kind for the entries from the cursor on; it writes into
    // entries, and tells reply what ended it early.
    void Choose(RequestKind kind, StageEntries& entries, Reply& reply);
    StreamDecoder* Decoder() const { return decoder_.get(); }
    void Drop() { decoder_.reset(); }  // the request is over, or failed
    // The first failure a decoding thread handed on; Perform raises it on the run's worker.
    ThreadFailure& Failure() { return failure_; }

  private:
    DecodePool& Pool();

    ThreadFailure failure_;
    std::unique_ptr<DecodePool> pool_;
    std::unique_ptr<StreamDecoder> decoder_;
};

}  // namespace valdmoor
