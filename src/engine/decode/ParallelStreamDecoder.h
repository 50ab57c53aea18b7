#pragma once
// Decodes one large bzip2 stream on every core while it arrives. The scanner finds the marks
// that start blocks; every block is decoded on its own by a pool worker with our BlockDecoder
// (BlockJob.h), which checks its structure and its CRC as strictly as libbz2 would, and the
// output is handed to the writer in stream order, the stream's combined CRC checked at the end
// mark. A mark that occurred by chance inside a block makes that block fail to decode; it is
// then tried together with the next piece, and so on. Anything else that does not decode (a
// fault, or a form only libbz2 takes, which BlockDecoder refuses), or a stream that breaks
// off, is decoded again by libbz2 in one sequential pass from the last block that was good
// (StreamReplay.h), which finds the fault in the same chunk, with the same code, as decoding
// the stream in one pass all along.
//
// Memory: at most 4 jobs per pool worker (decoders with a budget: kOwnJobs each, and the
// budget's between them), each holding its block's bits (under 1 MB at block
// size 9 as bzip2, lbzip2 and our publisher write them, 2.5 MB at most) and up to 5 MB of
// output, the chunks those bits came in, and each worker's BlockDecoder (3.6 MB at block size
// 9): about 15 MB per core in practice (215 MB peak RSS for a 175 MB file on 15 cores), at most
// about 45 MB per core, whatever the stream's length.
//
// Threads: Feed and Finish on the transfer's worker only (or on one pool task, for a batch entry
// decoded block by block: Feeding::FromPoolTask); the jobs run on the pool; a writer
// thread of the decoder's own takes the decoded blocks in order and runs out with them (the
// MD5 and the file writes), so the transfer's worker goes on receiving meanwhile. After a
// replay has started, out runs on the transfer's worker instead; never on both at once. What
// escapes the writer thread (out, a fault) is handed to the pool's failure; once that holds a
// failure from any of the run's decoding threads, Feed and Finish return Refused. The
// decoder owns its jobs' share and the writer thread, cancels and joins them when destroyed;
// the pool must outlive it.

#include <bzlib.h>

#include <QByteArray>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bzip2/Bzip2Bits.h"
#include "engine/decode/BlockScanner.h"
#include "engine/decode/ReceivedChunks.h"
#include "engine/decode/StreamReplay.h"

namespace valdmoor {

class BlockBudget;
class BlockJob;
class DecodePool;

class ParallelStreamDecoder {
  public:
    using Output = StreamReplay::Output;  // gets the output in order, at most 65,536 bytes a call
                                          // must stay valid until the decoder is destroyed
    struct Step {
        enum class Kind {
            More,     // every byte taken in; the stream goes on
            End,      // the stream ended at data[end]; all its output was given to out
            Failed,   // the stream is not valid: code as libbz2 gave it, in the chunk quoted
            Refused,  // out returned false
        } kind = Kind::More;
        std::size_t end = 0;
        int code = BZ_OK;
        // Failed: the whole chunk in which the fault was met; End: the chunk the stream ended
        // in (the last one taken in), end an index into it.
        QByteArray chunk;
    };

    // level: the block size digit of the stream's header (HeaderLevel). With a budget shared
    // by several decoders, each has kOwnJobs jobs out at any time and the others only as the
    // budget allows.
    static constexpr std::size_t kOwnJobs = 2;
    // Who calls Feed and Finish: the transfer's worker, or a task of the pool, which then
    // runs the pool's other tasks while it waits for the writer (DecodePool::HelpUntil).
    enum class Feeding { FromOwnThread, FromPoolTask };
    ParallelStreamDecoder(DecodePool& pool, int level, BlockBudget* budget = nullptr,
                          Feeding feeding = Feeding::FromOwnThread);
    ~ParallelStreamDecoder();
    ParallelStreamDecoder(const ParallelStreamDecoder&) = delete;
    ParallelStreamDecoder& operator=(const ParallelStreamDecoder&) = delete;

    // A chunk of the reply whose stream bytes begin at data[from] (the first chunk begins with
    // the stream's header). Writes what is ready and returns; waits for the workers only when
    // enough jobs are out, or at the end mark, which it checks before it returns End.
    Step Feed(const char* data, std::size_t length, std::size_t from, const Output& out);
    // The reply has ended: decodes everything received and says whether what is there is
    // valid so far (More: the stream simply has not ended) or where it was not (Failed).
    Step Finish(const Output& out);

    std::int64_t Received() const { return chunks_.End(); }  // stream bytes taken in

  private:
    struct Pending {
        std::shared_ptr<BlockJob> job;
        std::int64_t start, end;  // bits
        std::uint32_t crc;
        bool budgeted;  // took one of the budget's blocks
    };

    Step Advance(const Output& out, bool finishing);
    bool NeedsReplay() const;
    void StartReplay();
    Step Replayed(const ReceivedChunk& chunk, const StreamReplay::Step& step) const;
    Step ReplayKept(const Output& out);
    void Submit(const Output& out);
    // What the writer has done: the frontier moved on, a head that failed is let go with every
    // job after it, to be tried again one piece longer.
    void TakeWritten();
    void WaitForWriter(std::size_t below);
    void StopWriter();
    void WriteGuarded(const Output& out);  // the writer thread
    void Write(const Output& out);
    void Written();  // the writer thread has changed what WaitForWriter waits for
    bool EndTrailerReceived() const;
    // An end mark among the marks after at that a job of span pieces from at would join.
    bool EndWithin(std::deque<StreamMark>::const_iterator at, int span) const;
    std::deque<StreamMark>::const_iterator FirstMarkFrom(std::int64_t bit) const;
    bool AllSubmitted() const;           // the next job would start at the end mark
    bool MaySubmit(bool& budgeted);      // under mutex_: one job more, budget taken if needed
    void LetGo(const Pending& pending);  // under mutex_: the job is written or dropped
    bool AtEnd() const;
    Step Ended(const Output& out);

    DecodePool& pool_;
    int level_;
    BlockBudget* budget_;
    bool onPool_;
    std::size_t maxJobs_;
    ReceivedChunks chunks_;
    BlockScanner scanner_;
    std::deque<StreamMark> marks_;  // from the frontier on
    std::vector<StreamMark> found_;
    std::int64_t submitted_ = kHeaderBits;     // where the next job starts
    int span_ = 1;                             // pieces the head job spans
    std::int64_t seenFrontier_ = kHeaderBits;  // the writer's frontier and CRC as last taken
    std::uint32_t seenCombined_ = 0;
    bool seenRefused_ = false;
    std::unique_ptr<StreamReplay> replay_;

    // Shared with the writer thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> jobs_;             // submitted and not yet written, in stream order
    std::int64_t frontier_ = kHeaderBits;  // first bit not yet decoded and written
    std::uint32_t combined_ = 0;           // over the blocks before the frontier
    bool headFailed_ = false;              // the head was not one whole block; writer waits
    bool refused_ = false;                 // out said no; writer stopped
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace valdmoor
