#pragma once
// One small entry's whole bzip2 stream, cut from a batch reply by its size in the manifest,
// decoded block after block (BlockDecoder.h) on a pool worker into the entry's own EntryWriter
// (temporary file and MD5). The job trusts the cut only when the bytes are exactly one stream
// that ends at their last byte and every byte of output reached the file; anything else (a size
// that does not match, corrupt data, a text from the server, a file that cannot be made or
// written) leaves it untrusted, and the entry is decoded again on the sequential path, which
// reports what went wrong.
//
// A longer stream can instead be decoded block by block on every core (RunInBlocks, through a
// ParallelStreamDecoder), with the same trust: one whole stream, every byte written.
//
// Threads: Run and RunInBlocks on a pool worker (RunInBlocks runs the pool's other tasks while
// it waits for the blocks it handed to the pool); the rest on the transfer's worker once Wait has
// returned (or before Run, for the constructor). A failure in either ends the job untrusted and is
// handed to the pool's failure. The job owns its bytes and its writer until TakeWriter.

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/fetch/EntryWriter.h"

namespace valdmoor {

class BlockBudget;
class BlockDecoder;
class DecodePool;

class EntryJob {
  public:
    // The writer of the entry when it is already open; otherwise Run creates one for the
    // target targetOf gives (on the worker; with the execute bits when executable, computing a
    // SHA-256 as well when strongDigest, and taking at most limit bytes when that is >= 0).
    EntryJob(std::size_t index, QByteArray stream, std::unique_ptr<EntryWriter> writer,
             std::function<QString()> targetOf, bool executable, bool strongDigest,
             std::int64_t limit = -1);

    // With the worker's decoder, whose tables it reuses; Run() makes one of its own.
    void Run(BlockDecoder& decoder);
    void Run();
    void RunInBlocks(DecodePool& pool, BlockBudget& budget);  // the budget shared with others
    void Wait();

    bool Done();
    std::size_t Index() const { return index_; }
    const QString& Target() const { return target_; }
    bool Trusted() const { return trusted_; }
    std::unique_ptr<EntryWriter> TakeWriter() { return std::move(writer_); }

  private:
    bool Decode(BlockDecoder& decoder);
    bool DecodeInBlocks(DecodePool& pool, BlockBudget& budget);
    bool HasWriter();
    void End(bool trusted);

    const std::size_t index_;
    const bool executable_;
    const bool strongDigest_;
    const std::int64_t limit_;
    QByteArray stream_;
    std::unique_ptr<EntryWriter> writer_;
    std::function<QString()> targetOf_;
    QString target_;
    bool trusted_ = false;

    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
};

}  // namespace valdmoor
