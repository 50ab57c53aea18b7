#pragma once
// The decoder of a batch reply (download.php): from an entry whose stream begins, while two or
// more are left, the small entries are cut apart by their sizes and decoded on the pool
// (BatchStreamCutter.h), and put in place in list order as they are done. Where cutting stops
// (an entry the cut does not fit, a text from the server, the reply's end), the bytes it kept
// from that entry's first one are decoded again as they came, without cutting, by the large
// stream decoder (LargeStreamDecoder.h), which also takes every entry not cut.
//
// Threads: the run's worker; the cutter's jobs on the pool write only to their own entries'
// files, at targets they were given as values. The decoder owns the cutter, which it lets go
// before the large stream decoder.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/decode/BatchStreamCutter.h"
#include "engine/fetch/LargeStreamDecoder.h"

namespace valdmoor {

class BatchDecoder : public StreamDecoder {
  public:
    // parallelSize as LargeStreamDecoder takes it, which is also the largest entry cut;
    // blocksEntry as BatchStreamCutter takes it.
    BatchDecoder(StageEntries& entries, Reply& reply, std::function<DecodePool&()> pool,
                 std::int64_t parallelSize, std::int64_t blocksEntry);
    ~BatchDecoder() override;
    BatchDecoder(const BatchDecoder&) = delete;
    BatchDecoder& operator=(const BatchDecoder&) = delete;

    Error Feed(char* data, std::size_t length, std::int64_t before) override;
    Error Finish() override;
    std::int64_t EntryReceived() const override;

  private:
    // data[from, length) as it arrived; with mayCut, cutting may begin (or go on) in it.
    Error Take(char* data, std::size_t length, std::size_t from, std::int64_t before, bool mayCut);
    bool MayCut() const;
    Error Cut(char* data, std::size_t length, std::size_t from, std::int64_t before);
    // Puts in place, in list order, what the pool has decoded (all of it when finishing), and
    // falls back where the cut was not trusted.
    Error Commit(bool finishing);
    Error CommitDecoded(EntryJob& job);
    // Where cutting stopped: the kept chunks again from that entry's first byte on, each as the
    // chunk it was; target: where an untrusted job wrote the entry (empty: none did).
    Error DecodeRest(const QString& target);

    StageEntries& entries_;
    std::function<DecodePool&()> pool_;
    std::int64_t parallelSize_;
    std::int64_t blocksEntry_;
    LargeStreamDecoder large_;
    std::unique_ptr<BatchStreamCutter> cutter_;
};

}  // namespace valdmoor
