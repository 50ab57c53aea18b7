/*
 * Keeps one decoder for the request in progress and one pool that later requests use again. Choose
 * replaces the decoder, and Pool makes the pool the first time a decoder calls the function it was
 * handed.
 */
#include "engine/fetch/Decoding.h"

#include "engine/fetch/BatchDecoder.h"
#include "engine/fetch/LargeStreamDecoder.h"
#include "engine/fetch/StageEntries.h"
#include "engine/fetch/WholeStreamDecoder.h"

namespace valdmoor {

Decoding::~Decoding() {
    decoder_.reset();
    pool_.reset();
}

DecodePool& Decoding::Pool() {
    if (!pool_) pool_ = std::make_unique<DecodePool>(failure_, poolThreads);
    return *pool_;
}

void Decoding::Choose(RequestKind kind, StageEntries& entries, Reply& reply) {
    decoder_.reset();
    auto pool = [this]() -> DecodePool& { return Pool(); };
    if (kind == RequestKind::Batch) {
        decoder_ = std::make_unique<BatchDecoder>(entries, reply, pool, parallelStreamSize,
                                                  blocksEntrySize);
        return;
    }
    const File* entry = entries.Current();
    // An entry of exactly parallelStreamSize bytes is not large, and goes to WholeStreamDecoder,
    // as does a request with no current entry.
    if (entry != nullptr && entry->size > parallelStreamSize) {
        decoder_ = std::make_unique<LargeStreamDecoder>(entries, reply, pool, parallelStreamSize);
        return;
    }
    decoder_ = std::make_unique<WholeStreamDecoder>(entries, reply);
}

}  // namespace valdmoor
