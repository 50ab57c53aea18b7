#pragma once
// The decoder of a request for one large entry: a stream longer than parallelSize is decoded on
// every core (ParallelStreamDecoder.h) from its header on, while it arrives; anything else, and
// whatever follows the stream in the reply, through libbz2 (WholeStreamDecoder.h). The batch
// decoder hands it what it does not cut.
//
// While a stream is decoded in parallel the decoder holds the entry's writer: the parallel
// decoder's writer thread writes to it and notes what it refused, nothing else; the worker
// then tells the entries, and gives the writer back when the stream ends, fails to be written
// or the reply ends first.
//
// Threads: the run's worker, but for the writes named above. The decoder owns the parallel
// decoder and the writer it holds, and lets the parallel decoder (its thread) go first.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/decode/ParallelStreamDecoder.h"
#include "engine/fetch/WholeStreamDecoder.h"

namespace valdmoor {

class DecodePool;
class EntryWriter;

class LargeStreamDecoder : public StreamDecoder {
  public:
    // pool: the decode pool, made by the call when first needed; it outlives the decoder.
    LargeStreamDecoder(StageEntries& entries, Reply& reply, std::function<DecodePool&()> pool,
                       std::int64_t parallelSize);
    ~LargeStreamDecoder() override;
    LargeStreamDecoder(const LargeStreamDecoder&) = delete;
    LargeStreamDecoder& operator=(const LargeStreamDecoder&) = delete;

    Error Feed(char* data, std::size_t length, std::int64_t before) override;
    Error Finish() override;
    std::int64_t EntryReceived() const override;

    // As WholeStreamDecoder::Take, a stream in parallel where it is large enough.
    using Taken = WholeStreamDecoder::Taken;
    Taken Take(char* data, std::size_t length, std::size_t from, std::int64_t before,
               bool stopAtStreamEnd);
    // No stream is being decoded: the next byte begins one.
    bool AtStreamStart() const { return !parallel_ && whole_.AtStreamStart(); }
    bool InParallel() const { return parallel_ != nullptr; }

  private:
    bool StartParallel(const char* at, std::size_t left);
    Taken AfterParallel(const ParallelStreamDecoder::Step& step, std::size_t length);
    Error WriteRefused();

    StageEntries& entries_;
    std::function<DecodePool&()> pool_;
    std::int64_t parallelSize_;
    WholeStreamDecoder whole_;
    std::int64_t lastBefore_ = 0;  // Feed's before, for the bytes Finish may still take

    // The entry's writer while parallel_ decodes into it, and what it refused of a piece; the
    // writer thread writes these, the worker reads them once parallel_ says Refused.
    std::unique_ptr<EntryWriter> writer_;
    Error refused_;
    std::size_t refusedWritten_ = 0;
    std::size_t refusedProduced_ = 0;
    ParallelStreamDecoder::Output output_;
    std::unique_ptr<ParallelStreamDecoder> parallel_;
};

}  // namespace valdmoor
