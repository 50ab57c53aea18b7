#include "engine/decode/ParallelStreamDecoder.h"

#include <algorithm>

#include "core/FaultPoint.h"
#include "engine/decode/BlockBudget.h"
#include "engine/decode/BlockJob.h"
#include "engine/decode/DecodePool.h"
#include "engine/decode/OutputWindow.h"

namespace valdmoor {

namespace {

constexpr int kTrailerBits = kMagicBits + 32;  // the end mark and the combined CRC

bool WriteAll(const std::vector<char>& piece, const ParallelStreamDecoder::Output& out) {
    for (std::size_t at = 0; at < piece.size(); at += kOutputWindow) {
        if (!out(piece.data() + at, std::min(kOutputWindow, piece.size() - at))) return false;
    }
    return true;
}

}  // namespace

ParallelStreamDecoder::ParallelStreamDecoder(DecodePool& pool, int level, BlockBudget* budget,
                                             Feeding feeding)
    : pool_(pool),
      level_(level),
      budget_(budget),
      onPool_(feeding == Feeding::FromPoolTask),
      maxJobs_(4 * std::size_t(pool.Size())) {}

ParallelStreamDecoder::~ParallelStreamDecoder() {
    StopWriter();
}

// Cancels every job and ends the writer thread; the jobs are let go.
void ParallelStreamDecoder::StopWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (Pending& pending : jobs_) pending.job->Cancel();
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Pending& pending : jobs_) LetGo(pending);
    jobs_.clear();
}

void ParallelStreamDecoder::LetGo(const Pending& pending) {
    if (pending.budgeted) budget_->Give();
}

bool ParallelStreamDecoder::MaySubmit(bool& budgeted) {
    if (jobs_.size() >= maxJobs_) return false;
    if (!budget_ || jobs_.size() < kOwnJobs) return true;
    return budgeted = budget_->Take();
}

// The writer thread. What escapes it goes to the pool's failure and stops it as a refusal would:
// the transfer's worker, which may be waiting for it, meets it at its next step.
void ParallelStreamDecoder::WriteGuarded(const Output& out) {
    if (pool_.Failure().Guard("writer", [this, &out] { Write(out); })) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refused_ = true;
        changed_.notify_all();
    }
    Written();
}

// A decoder fed from a pool task waits for the writer in DecodePool::HelpUntil, which hears of
// the writer's progress through the pool.
void ParallelStreamDecoder::Written() {
    if (onPool_) pool_.Poke();
}

// Each head job in turn, once decoded, goes to out.
void ParallelStreamDecoder::Write(const Output& out) {
    for (;;) {
        std::shared_ptr<BlockJob> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] {
                return stopping_ || (!jobs_.empty() && !headFailed_ && !refused_);
            });
            if (stopping_) return;
            job = jobs_.front().job;
        }
        FaultPoint("writer");
        job->MakeHead();
        if (!job->Decoded()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                headFailed_ = true;
                changed_.notify_all();
            }
            Written();
            continue;
        }
        std::vector<char> piece;
        bool taken = true;
        while (taken && job->NextPiece(piece)) taken = WriteAll(piece, out);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            if (!taken) {
                refused_ = true;
            } else {
                combined_ = CombineCrc(combined_, jobs_.front().crc);
                frontier_ = jobs_.front().end;
                LetGo(jobs_.front());
                jobs_.pop_front();
            }
            changed_.notify_all();
        }
        Written();
    }
}

void ParallelStreamDecoder::TakeWritten() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (frontier_ != seenFrontier_) span_ = 1;
        seenFrontier_ = frontier_;
        seenCombined_ = combined_;
        seenRefused_ = refused_;
        if (headFailed_) {
            for (Pending& pending : jobs_) {
                pending.job->Cancel();
                LetGo(pending);
            }
            jobs_.clear();
            headFailed_ = false;
            submitted_ = frontier_;
            ++span_;
        }
    }
    while (!marks_.empty() && marks_.front().bit < seenFrontier_) marks_.pop_front();
    chunks_.ReleaseBefore(seenFrontier_ / 8);
}

// Until fewer than below jobs are left, or the writer needs the transfer's worker.
void ParallelStreamDecoder::WaitForWriter(std::size_t below) {
    const auto ready = [this, below] { return jobs_.size() < below || headFailed_ || refused_; };
    if (onPool_) {
        pool_.HelpUntil([this, &ready] {
            std::lock_guard<std::mutex> lock(mutex_);
            return ready();
        });
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, ready);
}

ParallelStreamDecoder::Step ParallelStreamDecoder::Feed(const char* data, std::size_t length,
                                                        std::size_t from, const Output& out) {
    const ReceivedChunk& chunk = chunks_.Add(data, length, from);
    if (replay_) {
        const Step step = Replayed(chunk, replay_->Feed(chunk, out));
        chunks_.ReleaseBefore(chunks_.End());
        return step;
    }
    found_.clear();
    scanner_.Scan(reinterpret_cast<const unsigned char*>(data + from), length - from, found_);
    for (const StreamMark& mark : found_)
        if (mark.bit >= seenFrontier_) marks_.push_back(mark);
    return Advance(out, false);
}

ParallelStreamDecoder::Step ParallelStreamDecoder::Finish(const Output& out) {
    if (replay_) return Step();  // each chunk was decoded as it came
    return Advance(out, true);
}

// Keeps the workers busy, waits for the writer when enough jobs are out (or all of them, when
// finishing or once the end mark has come), and decides when the stream has ended or must be
// decoded sequentially.
ParallelStreamDecoder::Step ParallelStreamDecoder::Advance(const Output& out, bool finishing) {
    for (;;) {
        TakeWritten();
        // A thread of this run failed (a block's task, the writer): the stream goes no further.
        if (seenRefused_ || pool_.Failure().Failed()) {
            Step refused;
            refused.kind = Step::Kind::Refused;
            return refused;
        }
        std::size_t pending = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending = jobs_.size();
        }
        if (!replay_ && NeedsReplay()) {
            if (pending > 0) {  // what is out is written first
                WaitForWriter(1);
                continue;
            }
            StartReplay();
        }
        if (!replay_) Submit(out);
        if (replay_) return ReplayKept(out);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending = jobs_.size();
            // The writer may have finished what was just submitted: take that in first.
            if (pending == 0 && (frontier_ != seenFrontier_ || headFailed_ || refused_)) continue;
        }
        if (pending == 0) {
            if (AtEnd()) return Ended(out);
            if (!finishing) return Step();
            StartReplay();  // what is left never became a whole block: find out why
            continue;
        }
        // With everything received, the writer is waited for until all is written, but only
        // until one job is written while more can be submitted.
        const bool last = finishing || EndTrailerReceived();
        if (!last && pending < maxJobs_) return Step();
        WaitForWriter(last && AllSubmitted() ? 1 : pending);
    }
}

bool ParallelStreamDecoder::NeedsReplay() const {
    const std::int64_t received = chunks_.End() * 8;
    if (marks_.empty()) return received - seenFrontier_ > kMaxBlockBits;
    if (marks_.front().bit != seenFrontier_) return true;  // no mark where a block must be
    return marks_.size() == 1 && marks_.front().kind == StreamMark::Kind::Block &&
           received - seenFrontier_ > kMaxBlockBits;
}

// From here on the stream is decoded in one pass on the transfer's worker, from the frontier.
void ParallelStreamDecoder::StartReplay() {
    StopWriter();
    replay_ = std::make_unique<StreamReplay>(level_, seenFrontier_, seenCombined_);
}

ParallelStreamDecoder::Step ParallelStreamDecoder::Replayed(const ReceivedChunk& chunk,
                                                            const StreamReplay::Step& step) const {
    Step result;
    switch (step.kind) {
        case StreamReplay::Step::Kind::More:
            break;
        case StreamReplay::Step::Kind::End:
            if (&chunk == &chunks_.Chunks().back()) {
                result.kind = Step::Kind::End;
                result.end = step.end;
                result.chunk = chunk.bytes;
                break;
            }
            // A stream that ended in a chunk already taken in as its own: what came after it
            // was taken as this stream's, which it is not.
            result.kind = Step::Kind::Failed;
            result.code = BZ_DATA_ERROR;
            result.chunk = chunks_.Chunks().back().bytes;
            break;
        case StreamReplay::Step::Kind::Failed:
            result.kind = Step::Kind::Failed;
            result.code = step.code;
            result.chunk = chunk.bytes;
            break;
        case StreamReplay::Step::Kind::Refused:
            result.kind = Step::Kind::Refused;
            break;
    }
    return result;
}

// The chunks kept from the frontier on, through the replay that has just started.
ParallelStreamDecoder::Step ParallelStreamDecoder::ReplayKept(const Output& out) {
    Step step;
    for (const ReceivedChunk& chunk : chunks_.Chunks()) {
        step = Replayed(chunk, replay_->Feed(chunk, out));
        if (step.kind != Step::Kind::More) break;
    }
    chunks_.ReleaseBefore(chunks_.End());
    return step;
}

void ParallelStreamDecoder::Submit(const Output& out) {
    for (;;) {
        const auto at = FirstMarkFrom(submitted_);
        if (at == marks_.end() || at->bit != submitted_ || at->kind == StreamMark::Kind::End)
            return;
        const int span = submitted_ == seenFrontier_ ? span_ : 1;
        // A head that failed up to the end mark has nothing left to be joined with: the rest
        // is a fault, or a block our decoder leaves to libbz2, for the sequential pass.
        if (span > 1 && submitted_ == seenFrontier_ && EndWithin(at, span)) {
            StartReplay();
            return;
        }
        if (marks_.end() - at <= span) return;  // its end has not come yet
        const std::int64_t start = at->bit;
        const std::int64_t end = (at + span)->bit;
        if (end - start > kMaxBlockBits) {
            if (start == seenFrontier_) StartReplay();  // no block is that long: a fault
            return;
        }
        bool budgeted = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!MaySubmit(budgeted)) return;
        }
        const std::int64_t first = start / 8;
        std::vector<unsigned char> bytes(std::size_t((end + 7) / 8 - first));
        chunks_.Copy(first, (end + 7) / 8, bytes.data());
        const int offset = int(start % 8);
        const std::uint32_t crc =
            end - start >= kTrailerBits
                ? std::uint32_t(ReadBits(bytes.data(), offset + kMagicBits, 32))
                : 0;
        auto job = std::make_shared<BlockJob>(std::move(bytes), offset, end - start, level_, crc);
        pool_.Submit([job](BlockDecoder& decoder) { job->Run(decoder); });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back({std::move(job), start, end, crc, budgeted});
        }
        changed_.notify_all();
        if (!writer_.joinable()) writer_ = std::thread([this, out] { WriteGuarded(out); });
        submitted_ = end;
    }
}

bool ParallelStreamDecoder::EndWithin(std::deque<StreamMark>::const_iterator at, int span) const {
    for (auto mark = at + 1; mark != marks_.end() && mark - at < span; ++mark)
        if (mark->kind == StreamMark::Kind::End) return true;
    return false;
}

bool ParallelStreamDecoder::EndTrailerReceived() const {
    const std::int64_t received = chunks_.End() * 8;
    return std::any_of(marks_.begin(), marks_.end(), [received](const StreamMark& mark) {
        return mark.kind == StreamMark::Kind::End && mark.bit + kTrailerBits <= received;
    });
}

std::deque<StreamMark>::const_iterator ParallelStreamDecoder::FirstMarkFrom(
    std::int64_t bit) const {
    return std::lower_bound(marks_.begin(), marks_.end(), bit,
                            [](const StreamMark& mark, std::int64_t at) { return mark.bit < at; });
}

bool ParallelStreamDecoder::AllSubmitted() const {
    const auto at = FirstMarkFrom(submitted_);
    return at != marks_.end() && at->bit == submitted_ && at->kind == StreamMark::Kind::End;
}

bool ParallelStreamDecoder::AtEnd() const {
    return !marks_.empty() && marks_.front().bit == seenFrontier_ &&
           marks_.front().kind == StreamMark::Kind::End &&
           seenFrontier_ + kTrailerBits <= chunks_.End() * 8;
}

// At the end mark: the stream ends after the combined CRC when it matches; otherwise the replay
// meets the mismatch where a sequential pass would.
ParallelStreamDecoder::Step ParallelStreamDecoder::Ended(const Output& out) {
    const std::int64_t last = (seenFrontier_ + kTrailerBits + 7) / 8;  // just past the stream
    const std::int64_t first = seenFrontier_ / 8;
    std::vector<unsigned char> bytes(std::size_t(last - first));
    chunks_.Copy(first, last, bytes.data());
    const auto stored = std::uint32_t(ReadBits(bytes.data(), seenFrontier_ % 8 + kMagicBits, 32));
    const ReceivedChunk& chunk = chunks_.Chunks().back();
    if (stored != seenCombined_ || last <= chunk.first) {
        StartReplay();
        return ReplayKept(out);
    }
    Step step;
    step.kind = Step::Kind::End;
    step.end = chunk.from + std::size_t(last - chunk.first);
    step.chunk = chunk.bytes;
    return step;
}

}  // namespace valdmoor
