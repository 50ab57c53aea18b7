#pragma once
// Cuts a batch reply into its entries' streams as the bytes arrive, by the compressed sizes the
// manifest gives, and decodes each on the pool (EntryJob.h) into its own file, while the
// transfer's worker takes the finished entries in list order and puts them in place. A cut is
// made only where the bytes begin with a stream header and have an end mark ending exactly at
// the entry's size, and is trusted only once the job found one whole stream there. At the
// first entry where that fails, cutting stops: the caller decodes the kept chunks again from
// that entry's first byte on the sequential path (Fallback), which says what was wrong.
//
// An entry of blocksEntry bytes or more (kBlocksEntry in a run) is decoded block by block on
// every core instead, by a task of the pool that feeds the pool (EntryJob::RunInBlocks), up to
// kBlocksEntries at a time (about as many as a batch holds): decoded whole, a batch's few such
// entries would keep only a few cores busy while the last of them ends. Beyond 2 blocks each,
// they share a budget of 4 blocks per pool worker, so together they hold about as much as one
// large stream does.
//
// Memory: at most 4 jobs per pool worker and 64 MB of reply kept, whatever the batch's size,
// and the blocks of the entries decoded block by block: those of one large stream
// (ParallelStreamDecoder.h) and 2 more per entry.
//
// Threads: everything but the jobs on the transfer's worker. The cutter owns its jobs (a job
// still running when the cutter goes is waited for, and its temporary file removed) and the
// kept chunks; the list and the pool must outlive it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/decode/BlockBudget.h"
#include "engine/decode/EntryJob.h"
#include "engine/decode/ReceivedChunks.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class DecodePool;

class BatchStreamCutter {
  public:
    static constexpr std::int64_t kBlocksEntry = 1 << 20;
    static constexpr std::size_t kBlocksEntries = 16;

    // The writer already open for list[index] (the transfer's, at its cursor), or none; and
    // the target a job writes list[index] to when none is open (called on a pool worker, so it
    // may only read what stays as it is during the transfer).
    using OpenWriter = std::function<std::unique_ptr<EntryWriter>(std::size_t index)>;
    using TargetFor = std::function<QString(const File& entry)>;

    // Cuts from list[first] on; entries larger than largest are left to the sequential path,
    // those of blocksEntry bytes or more are decoded block by block.
    BatchStreamCutter(DecodePool& pool, const std::vector<File>& list, std::size_t first,
                      OpenWriter openWriter, TargetFor targetFor, std::int64_t largest,
                      std::int64_t blocksEntry = kBlocksEntry);
    ~BatchStreamCutter();
    BatchStreamCutter(const BatchStreamCutter&) = delete;
    BatchStreamCutter& operator=(const BatchStreamCutter&) = delete;

    // A chunk whose reply bytes (for this cutter) begin at data[from]; before is the stage's
    // receivedBytes before it. Cuts and starts the jobs the chunk completes.
    void Add(const char* data, std::size_t length, std::size_t from, std::int64_t before);
    // The next entry in list order once decoded: waits for it when wait is true or too much is
    // out; none when it has not been cut (or is not finished and wait is false).
    std::shared_ptr<EntryJob> TakeNext(bool wait);
    // Where cutting stopped (an untrusted job, a cut that did not look right, or the reply's
    // end): the entry's index, the target its untrusted job wrote to (empty when there was no
    // job), and the kept chunks from the entry's first byte on (the first one's from moved to
    // it). Lets every other job go first. Call once TakeNext gave an untrusted job, or none
    // while waiting.
    struct Rest {
        std::size_t index;
        QString target;
        std::vector<ReceivedChunk> chunks;
    };
    Rest Fallback(const QString& target);
    bool Stopped() const { return stopped_; }
    bool IsCut(std::size_t index) const { return index < cutIndex_; }
    // Compressed bytes of entry index that have arrived (at most its size).
    std::int64_t ArrivedOf(std::size_t index) const;

  private:
    void Cut();
    std::size_t After(std::size_t index) const;  // the next entry with something to fetch
    std::size_t EntriesInBlocks() const;         // those still decoding
    void LetJobsGo();

    DecodePool& pool_;
    const std::vector<File>& list_;
    TargetFor targetFor_;
    std::int64_t largest_;
    std::int64_t blocksEntry_;
    OpenWriter openWriter_;
    ReceivedChunks chunks_;
    std::size_t cutIndex_;     // the next entry to cut
    std::int64_t cutAt_ = 0;   // where its stream begins
    std::size_t takeIndex_;    // the next entry TakeNext gives
    std::int64_t takeAt_ = 0;  // where that entry's stream begins
    bool stopped_ = false;
    struct Out {
        std::shared_ptr<EntryJob> job;
        std::int64_t at;  // where its stream began
        bool inBlocks;    // decoded block by block
    };
    std::deque<Out> jobs_;
    std::size_t maxJobs_;
    BlockBudget budget_;  // shared by the entries decoded block by block
};

}  // namespace valdmoor
