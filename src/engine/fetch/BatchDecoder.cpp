/*
 * Decodes a batch reply chunk by chunk, either through the cutter, which spreads small entries
 * over the pool, or through large_, which takes the stream in sequence. Feed and the replay in
 * DecodeRest both go through Take, which picks the path for the bytes at hand. On the cutter's
 * path Commit puts finished jobs in place at the cursor of entries_, which both paths share. When
 * cutting ends, DecodeRest drops the cutter and feeds the kept bytes to large_.
 */
#include "engine/fetch/BatchDecoder.h"

#include "engine/fetch/StageEntries.h"

namespace valdmoor {

// pool is copied into pool_ before large_ takes the original by move; this rests on pool_ being
// declared ahead of large_.
BatchDecoder::BatchDecoder(StageEntries& entries, Reply& reply, std::function<DecodePool&()> pool,
                           std::int64_t parallelSize, std::int64_t blocksEntry)
    : entries_(entries),
      pool_(pool),
      parallelSize_(parallelSize),
      blocksEntry_(blocksEntry),
      large_(entries, reply, std::move(pool), parallelSize) {}

BatchDecoder::~BatchDecoder() {
    cutter_.reset();
}

Error BatchDecoder::Feed(char* data, std::size_t length, std::int64_t before) {
    return Take(data, length, 0, before, true);
}

Error BatchDecoder::Take(char* data, std::size_t length, std::size_t from, std::int64_t before,
                         bool mayCut) {
    while (from < length) {
        if (cutter_ || (mayCut && MayCut())) return Cut(data, length, from, before);
        const LargeStreamDecoder::Taken taken = large_.Take(data, length, from, before, true);
        if (taken.error) return taken.error;
        from = taken.next;
    }
    return {};
}

// Cutting begins where an entry's stream does, with two or more entries left.
bool BatchDecoder::MayCut() const {
    // The list must reach at least two places past the cursor: in a list of 10, cursor 7 may cut
    // (9 < 10) and cursor 8 may not.
    const File* entry = entries_.Current();
    return entries_.HasWriter() && large_.AtStreamStart() && entry != nullptr &&
           entries_.Cursor() + 2 < entries_.List().size() && entry->size <= parallelSize_;
}

Error BatchDecoder::Cut(char* data, std::size_t length, std::size_t from, std::int64_t before) {
    if (!cutter_) {
        cutter_ = std::make_unique<BatchStreamCutter>(
            pool_(), entries_.List(), entries_.Cursor(),
            [this](std::size_t index) {
                // The entry at the cursor already has an open writer, so its job takes that one
                // over; for other entries the cutter gets null.
                return index == entries_.Cursor() ? entries_.TakeWriter() : nullptr;
            },
            [targets = entries_.Targets()](const File& entry) {
                return targets.TargetFor(entry, false);
            },
            parallelSize_, blocksEntry_);
    }
    // The cutter takes the whole rest of the chunk, so Take has nothing left to loop over, even
    // when Commit falls back: the replay covers the bytes still undecoded.
    cutter_->Add(data, length, from, before);
    Error error = Commit(false);
    if (error) cutter_.reset();
    return error;
}

Error BatchDecoder::Commit(bool finishing) {
    bool moved = false;  // the cursor moved on and the status line has not been told
    for (;;) {
        // Once the cutter has stopped or the reply has ended, no later call would collect the
        // jobs, so this one waits for them.
        const bool wait = finishing || cutter_->Stopped();
        const std::shared_ptr<EntryJob> job = cutter_->TakeNext(wait);
        if (job && job->Trusted()) {
            if (Error error = CommitDecoded(*job)) return error;
            moved = true;
            continue;
        }
        if (moved) entries_.ShowCurrent();
        // No job without waiting means that the next one is not done yet; after waiting it means
        // that the cut entries are used up and the kept bytes are due.
        if (!job) return wait ? DecodeRest(QString()) : Error();
        job->TakeWriter().reset();  // what it wrote goes; the entry is written afresh
        return DecodeRest(job->Target());
    }
}

// An entry decoded on the pool takes its place as if its stream had just ended here.
Error BatchDecoder::CommitDecoded(EntryJob& job) {
    entries_.PutWriter(job.TakeWriter());
    entries_.FinishCurrent();
    const std::size_t next = entries_.After(entries_.Cursor());
    return entries_.OpenNext(next < entries_.List().size() && cutter_->IsCut(next), false);
}

Error BatchDecoder::DecodeRest(const QString& target) {
    BatchStreamCutter::Rest rest = cutter_->Fallback(target);
    // The cutter must be gone before the replay, since Take sends all bytes to Cut while cutter_
    // is set. Passing false for mayCut below keeps the replay from starting a new one on the same
    // bytes.
    cutter_.reset();
    if (!rest.target.isEmpty()) {
        const File& entry = *entries_.Current();
        Result<std::unique_ptr<EntryWriter>> opened = EntryWriter::Open(rest.target, entry);
        if (opened.Failed())
            return entries_.CannotMake(entry, opened.Failure().Errno(), MessageIcon::None);
        entries_.PutWriter(opened.Take());
    }
    for (ReceivedChunk& chunk : rest.chunks) {
        if (Error error = Take(chunk.bytes.data(), std::size_t(chunk.bytes.size()), chunk.from,
                               chunk.before, false))
            return error;
    }
    return {};
}

Error BatchDecoder::Finish() {
    // Commit(true) ends in DecodeRest or an error, so large_ has been given the kept bytes before
    // its own Finish.
    if (cutter_) {
        Error error = Commit(true);
        cutter_.reset();
        if (error) return error;
    }
    return large_.Finish();
}

std::int64_t BatchDecoder::EntryReceived() const {
    if (large_.InParallel() || !cutter_) return large_.EntryReceived();
    return cutter_->ArrivedOf(entries_.Cursor());
}

}  // namespace valdmoor
