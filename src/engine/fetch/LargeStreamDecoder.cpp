#include "engine/fetch/LargeStreamDecoder.h"

#include "bzip2/Bzip2Bits.h"
#include "engine/decode/DecodePool.h"
#include "engine/fetch/EntryWriter.h"
#include "engine/fetch/StageEntries.h"

namespace valdmoor {

LargeStreamDecoder::LargeStreamDecoder(StageEntries& entries, Reply& reply,
                                       std::function<DecodePool&()> pool, std::int64_t parallelSize)
    : entries_(entries),
      pool_(std::move(pool)),
      parallelSize_(parallelSize),
      whole_(entries, reply),
      output_([this](const char* bytes, std::size_t length) {
          std::size_t written = 0;
          refused_ = writer_->Append(bytes, length, &written);
          if (!refused_) return true;
          refusedWritten_ = written;
          refusedProduced_ = length;
          return false;
      }) {}

// The parallel decoder's thread writes to writer_: it goes first.
LargeStreamDecoder::~LargeStreamDecoder() {
    parallel_.reset();
    writer_.reset();
}

Error LargeStreamDecoder::Feed(char* data, std::size_t length, std::int64_t before) {
    return Take(data, length, 0, before, false).error;
}

LargeStreamDecoder::Taken LargeStreamDecoder::Take(char* data, std::size_t length, std::size_t from,
                                                   std::int64_t before, bool stopAtStreamEnd) {
    lastBefore_ = before;
    while (from < length) {
        if (!parallel_ && !StartParallel(data + from, length - from)) {
            const Taken taken = whole_.Take(data, length, from, before, true);
            if (taken.error || taken.next == length || stopAtStreamEnd) return taken;
            from = taken.next;
            continue;
        }
        const ParallelStreamDecoder::Step step = parallel_->Feed(data, length, from, output_);
        if (step.kind == ParallelStreamDecoder::Step::Kind::More) return {{}, length};
        const Taken taken = AfterParallel(step, length);
        if (taken.error || stopAtStreamEnd) return taken;
        from = taken.next;
    }
    return {{}, length};
}

// A large entry's stream goes to the parallel decoder from its header on.
bool LargeStreamDecoder::StartParallel(const char* at, std::size_t left) {
    const File* entry = entries_.Current();
    if (!entries_.HasWriter() || !whole_.AtStreamStart() || entry == nullptr ||
        entry->size <= parallelSize_)
        return false;
    const int level = HeaderLevel(reinterpret_cast<const unsigned char*>(at), left);
    if (level == 0) return false;  // not a stream: libbz2 says what it is
    parallel_ = std::make_unique<ParallelStreamDecoder>(pool_(), level);
    writer_ = entries_.TakeWriter();
    // Decoded on every core, the file's bytes come faster than one thread digests them twice.
    writer_->HashOnThreads(pool_().Failure());
    return true;
}

// What the parallel decoder's step means for the entry, as libbz2's would: its stream ended (at
// the step's end), failed, or its file refused the bytes.
LargeStreamDecoder::Taken LargeStreamDecoder::AfterParallel(const ParallelStreamDecoder::Step& step,
                                                            std::size_t length) {
    using Kind = ParallelStreamDecoder::Step::Kind;
    parallel_.reset();
    switch (step.kind) {
        case Kind::End:
            entries_.PutWriter(std::move(writer_));
            entries_.FinishCurrent();
            return {entries_.OpenNext(), step.end};
        case Kind::Failed:
            writer_.reset();
            return {entries_.Damaged(step.code), length};
        case Kind::Refused:
        case Kind::More:
            break;
    }
    // Refused because a decoding thread failed (not the disk): that failure is the cause.
    if (pool_().Failure().Failed()) {
        entries_.PutWriter(std::move(writer_));
        return {pool_().Failure().First(), length};
    }
    return {WriteRefused(), length};
}

Error LargeStreamDecoder::WriteRefused() {
    entries_.PutWriter(std::move(writer_));
    return entries_.WriteRefused(&refused_, refusedWritten_, refusedProduced_);
}

Error LargeStreamDecoder::Finish() {
    using Kind = ParallelStreamDecoder::Step::Kind;
    if (!parallel_) return {};
    const ParallelStreamDecoder::Step step = parallel_->Finish(output_);
    if (step.kind == Kind::More) {  // the reply ended before the stream: the entry stays open
        parallel_.reset();
        entries_.PutWriter(std::move(writer_));
        return {};
    }
    if (step.kind != Kind::End) return AfterParallel(step, 0).error;
    // The last blocks were decoded after the last chunk (or again, in one pass): the entry ends
    // in that chunk, and what follows its stream there is taken as it would have been.
    QByteArray chunk = step.chunk;
    const Taken ended = AfterParallel(step, std::size_t(chunk.size()));
    if (ended.error) return ended.error;
    return Take(chunk.data(), std::size_t(chunk.size()), ended.next, lastBefore_, false).error;
}

std::int64_t LargeStreamDecoder::EntryReceived() const {
    return parallel_ ? parallel_->Received() : whole_.EntryReceived();
}

}  // namespace valdmoor
