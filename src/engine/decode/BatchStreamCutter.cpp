/*
 * Cuts a run of bzip2 streams, laid end to end, into one job per entry, has a pool decode them
 * side by side and hands them back in list order. Add keeps the received bytes and Cut makes jobs
 * of entries that have come whole; TakeNext gives up the oldest job. The cut position runs ahead
 * of the take position, and the bytes between them are kept in case a job has to be decoded again.
 * Once something does not fit, stopped_ ends the cutting, and Fallback passes on everything from
 * the take position.
 */
#include "engine/decode/BatchStreamCutter.h"

#include <algorithm>

#include "bzip2/Bzip2Bits.h"
#include "engine/decode/BlockScanner.h"
#include "engine/decode/DecodePool.h"

namespace valdmoor {

namespace {

constexpr std::int64_t kMaxKept = 64 << 20;
constexpr std::int64_t kTrailerBits = kMagicBits + 32;

// The stream's end mark ends, with its CRC and padding, exactly at its last byte.
bool EndsAtItsLastByte(const QByteArray& stream) {
    // The mark, CRC and padding take at most 11 bytes, so scanning a short tail is enough; a
    // stream shorter than that is scanned whole.
    const qsizetype tail = std::min<qsizetype>(stream.size(), 24);
    std::vector<StreamMark> marks;
    BlockScanner().Scan(
        reinterpret_cast<const unsigned char*>(stream.constData()) + (stream.size() - tail),
        std::size_t(tail), marks);
    const std::int64_t bits = std::int64_t(tail) * 8;
    return std::any_of(marks.begin(), marks.end(), [bits](const StreamMark& mark) {
        // Rounds the trailer's end up to a full byte. With a 24-byte tail (192 bits) and bzip2's
        // 48-bit mark, a mark at bit 109 ends at 189, which rounds to 192 and fits; one at bit 104
        // ends at 184 and does not.
        return mark.kind == StreamMark::Kind::End && (mark.bit + kTrailerBits + 7) / 8 * 8 == bits;
    });
}

}  // namespace

BatchStreamCutter::BatchStreamCutter(DecodePool& pool, const std::vector<File>& list,
                                     std::size_t first, OpenWriter openWriter, TargetFor targetFor,
                                     std::int64_t largest, std::int64_t blocksEntry)
    : pool_(pool),
      list_(list),
      targetFor_(std::move(targetFor)),
      largest_(largest),
      blocksEntry_(blocksEntry),
      openWriter_(std::move(openWriter)),
      cutIndex_(first),
      takeIndex_(first),
      maxJobs_(4 * std::size_t(pool.Size())),
      budget_(maxJobs_) {}

BatchStreamCutter::~BatchStreamCutter() {
    LetJobsGo();
}

// Each job is waited for and its temporary file removed here, not whenever the pool's worker
// lets go of its share, so none is left behind once the cutter is done.
void BatchStreamCutter::LetJobsGo() {
    for (Out& out : jobs_) {
        out.job->Wait();
        out.job->TakeWriter().reset();
    }
    jobs_.clear();
}

// A finished job no longer counts, even while it still waits to be taken.
std::size_t BatchStreamCutter::EntriesInBlocks() const {
    return std::size_t(std::count_if(jobs_.begin(), jobs_.end(), [](const Out& out) {
        return out.inBlocks && !out.job->Done();
    }));
}

// Empty files have no stream, so they are stepped over; an entry with neither size nor path stops
// the walk.
std::size_t BatchStreamCutter::After(std::size_t index) const {
    ++index;
    while (index < list_.size() && list_[index].size == 0 && !list_[index].path.isEmpty()) ++index;
    return index;
}

void BatchStreamCutter::Add(const char* data, std::size_t length, std::size_t from,
                            std::int64_t before) {
    chunks_.Add(data, length, from, before);
    Cut();
}

void BatchStreamCutter::Cut() {
    while (!stopped_ && jobs_.size() < maxJobs_) {
        if (cutIndex_ >= list_.size()) return;
        const File& entry = list_[cutIndex_];
        const bool marker = entry.size == 0;
        if (marker || entry.size > largest_) {
            // Past the last entry anything is too much, and a large entry is not cut: both are
            // for the sequential path, once something of them has come.
            stopped_ = chunks_.End() > cutAt_;
            return;
        }
        // The header is looked at as soon as four bytes are there, so a wrong reply ends the
        // cutting without waiting for the whole entry.
        const std::int64_t arrived = chunks_.End() - cutAt_;
        if (arrived >= 4) {
            unsigned char header[4];
            chunks_.Copy(cutAt_, cutAt_ + 4, header);
            if (HeaderLevel(header, 4) == 0) {  // a text from the server, or a size gone wrong
                stopped_ = true;
                return;
            }
        }
        if (arrived < entry.size) return;
        const bool inBlocks = entry.size >= blocksEntry_;
        // Cutting is only put off here: stopped_ stays false, and the next Add or TakeNext tries
        // the same entry again.
        if (inBlocks && EntriesInBlocks() >= kBlocksEntries) return;  // until one has ended
        QByteArray stream(qsizetype(entry.size), Qt::Uninitialized);
        chunks_.Copy(cutAt_, cutAt_ + entry.size, reinterpret_cast<unsigned char*>(stream.data()));
        if (!EndsAtItsLastByte(stream)) {
            stopped_ = true;
            return;
        }
        // The job owns its copy of the stream but refers to the list's entry, so the list must
        // outlive it.
        auto job = std::make_shared<EntryJob>(
            cutIndex_, std::move(stream), openWriter_(cutIndex_),
            [targetFor = targetFor_, &entry] { return targetFor(entry); }, entry.executable,
            entry.sha256.has_value(), entry.installedSize);
        if (inBlocks)
            pool_.Submit([job, &pool = pool_, &budget = budget_](BlockDecoder&) {
                job->RunInBlocks(pool, budget);
            });
        else
            pool_.Submit([job](BlockDecoder& decoder) { job->Run(decoder); });
        Out out{job, cutAt_, inBlocks};
        jobs_.push_back(std::move(out));
        cutAt_ += entry.size;
        cutIndex_ = After(cutIndex_);
    }
}

std::shared_ptr<EntryJob> BatchStreamCutter::TakeNext(bool wait) {
    if (jobs_.empty()) return nullptr;
    // A full queue or too many kept bytes make even a caller that would not wait do so, which
    // bounds the memory held.
    const bool full = jobs_.size() >= maxJobs_ || chunks_.End() - takeAt_ > kMaxKept;
    if (!wait && !full && !jobs_.front().job->Done()) return nullptr;
    Out out = std::move(jobs_.front());
    jobs_.pop_front();
    out.job->Wait();
    if (!out.job->Trusted()) {
        // Cutting stops here; the entry is decoded again from its first byte.
        stopped_ = true;
        // takeIndex_ still names this entry and its bytes were not released, so Fallback can start
        // from it.
        takeAt_ = out.at;
        return out.job;
    }
    takeIndex_ = After(out.job->Index());
    takeAt_ = out.at + list_[out.job->Index()].size;
    // Only now can these bytes go, and the freed place in the queue lets Cut go on.
    chunks_.ReleaseBefore(takeAt_);
    Cut();
    return out.job;
}

BatchStreamCutter::Rest BatchStreamCutter::Fallback(const QString& target) {
    // Jobs not yet taken are dropped even when done; their entries are decoded again from the kept
    // chunks.
    LetJobsGo();
    Rest rest{takeIndex_, target, {}};
    for (const ReceivedChunk& chunk : chunks_.Chunks()) {
        if (chunk.End() <= takeAt_) continue;
        ReceivedChunk kept = chunk;
        // A chunk straddling the take position loses its used front: with first 1000 and takeAt_
        // 1300, from grows by 300 and first becomes 1300.
        if (kept.first < takeAt_) {
            kept.from += std::size_t(takeAt_ - kept.first);
            kept.first = takeAt_;
        }
        rest.chunks.push_back(std::move(kept));
    }
    return rest;
}

std::int64_t BatchStreamCutter::ArrivedOf(std::size_t index) const {
    // Bytes are told only for the entry next to be taken, capped at its size since later entries'
    // bytes may be there too.
    if (index != takeIndex_) return 0;
    return std::clamp<std::int64_t>(chunks_.End() - takeAt_, 0, list_[index].size);
}

}  // namespace valdmoor
