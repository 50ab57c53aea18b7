#include "engine/ParallelStreamDecoder.h"

#include <algorithm>

#include "engine/BlockJob.h"
#include "engine/DecodePool.h"
#include "engine/TransferCallbacks.h"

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

ParallelStreamDecoder::ParallelStreamDecoder(DecodePool& pool, int level)
    : pool_(pool), level_(level), maxJobs_(2 * std::size_t(pool.Size())) {}

ParallelStreamDecoder::~ParallelStreamDecoder() {
    for (Pending& pending : jobs_) pending.job->Cancel();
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
        if (mark.bit >= frontier_) marks_.push_back(mark);
    return Advance(out, false);
}

ParallelStreamDecoder::Step ParallelStreamDecoder::Finish(const Output& out) {
    if (replay_) return Step();  // each chunk was decoded as it came
    return Advance(out, true);
}

// Writes what is ready (all of it when finishing, or when enough jobs are out or the end mark
// has come), keeps the workers busy, and decides when the stream has ended or must be decoded
// sequentially.
ParallelStreamDecoder::Step ParallelStreamDecoder::Advance(const Output& out, bool finishing) {
    for (;;) {
        if (!replay_ && NeedsReplay()) StartReplay();
        if (!replay_) Submit();
        if (replay_) return ReplayKept(out);
        if (jobs_.empty()) {
            if (AtEnd()) return Ended(out);
            if (!finishing) return Step();
            StartReplay();  // what is left never became a whole block: find out why
            continue;
        }
        const bool wait = finishing || jobs_.size() >= maxJobs_ || EndTrailerReceived();
        if (!wait && !jobs_.front().job->Checked()) return Step();
        if (!TakeHead(out)) {
            Step refused;
            refused.kind = Step::Kind::Refused;
            return refused;
        }
    }
}

bool ParallelStreamDecoder::NeedsReplay() const {
    const std::int64_t received = chunks_.End() * 8;
    if (marks_.empty()) return received - frontier_ > kMaxBlockBits;
    if (marks_.front().bit != frontier_) return true;  // no mark where the next block must be
    return marks_.size() == 1 && marks_.front().kind == StreamMark::Kind::Block &&
           received - frontier_ > kMaxBlockBits;
}

void ParallelStreamDecoder::StartReplay() {
    for (Pending& pending : jobs_) pending.job->Cancel();
    jobs_.clear();
    replay_ = std::make_unique<StreamReplay>(level_, frontier_, combined_);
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

void ParallelStreamDecoder::Submit() {
    while (jobs_.size() < maxJobs_) {
        const auto at = std::lower_bound(
            marks_.begin(), marks_.end(), submitted_,
            [](const StreamMark& mark, std::int64_t bit) { return mark.bit < bit; });
        if (at == marks_.end() || at->bit != submitted_ || at->kind == StreamMark::Kind::End)
            return;
        const int span = submitted_ == frontier_ ? span_ : 1;
        if (marks_.end() - at <= span) return;  // its end has not come yet
        const std::int64_t start = at->bit;
        const std::int64_t end = (at + span)->bit;
        if (end - start > kMaxBlockBits) {
            if (start == frontier_) StartReplay();  // no block is that long: a fault
            return;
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
        pool_.Submit([job] { job->Run(); });
        jobs_.push_back({std::move(job), start, end, crc});
        submitted_ = end;
    }
}

// Waits for the head job. A whole, valid block is written and the frontier moves past it;
// otherwise every job is let go and the head is tried again one piece longer. False when out
// refused the output.
bool ParallelStreamDecoder::TakeHead(const Output& out) {
    Pending head = jobs_.front();
    head.job->MakeHead();
    if (!head.job->Decoded()) {
        for (Pending& pending : jobs_) pending.job->Cancel();
        jobs_.clear();
        submitted_ = frontier_;
        ++span_;
        return true;
    }
    std::vector<char> piece;
    while (head.job->NextPiece(piece))
        if (!WriteAll(piece, out)) return false;
    combined_ = CombineCrc(combined_, head.crc);
    frontier_ = head.end;
    span_ = 1;
    jobs_.pop_front();
    while (!marks_.empty() && marks_.front().bit < frontier_) marks_.pop_front();
    chunks_.ReleaseBefore(frontier_ / 8);
    return true;
}

bool ParallelStreamDecoder::EndTrailerReceived() const {
    const std::int64_t received = chunks_.End() * 8;
    return std::any_of(marks_.begin(), marks_.end(), [received](const StreamMark& mark) {
        return mark.kind == StreamMark::Kind::End && mark.bit + kTrailerBits <= received;
    });
}

bool ParallelStreamDecoder::AtEnd() const {
    return !marks_.empty() && marks_.front().bit == frontier_ &&
           marks_.front().kind == StreamMark::Kind::End &&
           frontier_ + kTrailerBits <= chunks_.End() * 8;
}

// At the end mark: the stream ends after the combined CRC when it matches; otherwise the replay
// meets the mismatch where a sequential pass would.
ParallelStreamDecoder::Step ParallelStreamDecoder::Ended(const Output& out) {
    const std::int64_t last = (frontier_ + kTrailerBits + 7) / 8;  // just past the stream
    const std::int64_t first = frontier_ / 8;
    std::vector<unsigned char> bytes(std::size_t(last - first));
    chunks_.Copy(first, last, bytes.data());
    const auto stored = std::uint32_t(ReadBits(bytes.data(), frontier_ % 8 + kMagicBits, 32));
    const ReceivedChunk& chunk = chunks_.Chunks().back();
    if (stored != combined_ || last <= chunk.first) {
        StartReplay();
        return ReplayKept(out);
    }
    Step step;
    step.kind = Step::Kind::End;
    step.end = chunk.from + std::size_t(last - chunk.first);
    return step;
}

}  // namespace valdmoor
