/*
 * Hashes a run of bytes on one or two threads while the caller goes on producing it. Add fills a
 * piece, Push queues it, and each lane runs Digest over the queue at its own pace, counting in
 * done. The slower lane decides when a piece leaves the queue and its buffer can be filled again.
 * One mutex guards the queue, the counts and the flags, and one condition variable signals every
 * change to them, for the lanes and the caller alike.
 */
#include "engine/fetch/DigestThreads.h"

#include <algorithm>
#include <cstring>

#include "core/Assert.h"
#include "core/FaultPoint.h"

namespace valdmoor {

DigestThreads::DigestThreads(bool strongDigest, ThreadFailure& failure) : failure_(failure) {
    VALDMOOR_ASSERT(md5_.Valid());
    filling_.reserve(kPiece);
    if (strongDigest) {  // both lanes are there before either thread looks at them
        sha256_.emplace();
        VALDMOOR_ASSERT(sha256_->Valid());
        sha256Lane_.emplace();
    }
    md5Lane_.thread = std::thread([this] {
        Guarded([this] {
            Digest(md5Lane_, [this](const std::vector<char>& piece) {
                VALDMOOR_ASSERT(md5_.Update(piece.data(), piece.size()));
            });
        });
    });
    if (!sha256Lane_) return;
    sha256Lane_->thread = std::thread([this] {
        Guarded([this] {
            Digest(*sha256Lane_, [this](const std::vector<char>& piece) {
                VALDMOOR_ASSERT(sha256_->Update(piece.data(), piece.size()));
            });
        });
    });
}

DigestThreads::~DigestThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both flags are needed: closed_ wakes a lane that has caught up and waits for more, and
        // stopping_ makes a lane that is behind leave its remaining pieces.
        closed_ = stopping_ = true;
    }
    changed_.notify_all();
    if (md5Lane_.thread.joinable()) md5Lane_.thread.join();
    if (sha256Lane_ && sha256Lane_->thread.joinable()) sha256Lane_->thread.join();
}

void DigestThreads::Add(const char* data, std::size_t length) {
    while (length > 0) {
        // Adding 2.5 MiB to an empty filling_ pushes two full pieces and leaves 512 KiB for the
        // next Add or for Finish.
        const std::size_t take = std::min(length, kPiece - filling_.size());
        filling_.insert(filling_.end(), data, data + take);
        data += take;
        length -= take;
        if (filling_.size() == kPiece) Push();
    }
}

// A lane's thread. What escapes it goes to failure, and both lanes stop: the digests are lost,
// and Add no longer waits for them.
template <class Work>
void DigestThreads::Guarded(Work work) {
    if (failure_.Guard("digest", work)) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = stopping_ = true;
    }
    changed_.notify_all();
}

void DigestThreads::Push() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // added_ - first_ is the number of pieces still queued: with added_ 10 and first_ 2 the
        // queue holds its 8, and the caller sleeps until the slower lane has finished piece 2.
        changed_.wait(lock, [this] { return stopping_ || added_ - first_ < kMaxPieces; });
        if (stopping_) {  // a lane has failed: nobody digests the piece
            filling_.clear();
            return;
        }
        pieces_.push_back(std::move(filling_));
        ++added_;
        filling_ = std::vector<char>();
        if (!done_.empty()) {
            filling_ = std::move(done_.back());
            done_.pop_back();
        }
    }
    changed_.notify_all();
    filling_.clear();
    // Done outside the lock, as a fresh buffer allocates its 1 MiB here; a reused one already has
    // the room.
    filling_.reserve(kPiece);
}

std::size_t DigestThreads::Slowest() const {
    return sha256Lane_ ? std::min(md5Lane_.done, sha256Lane_->done) : md5Lane_.done;
}

template <class Update>
void DigestThreads::Digest(Lane& lane, Update update) {
    for (;;) {
        const std::vector<char>* piece = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this, &lane] { return closed_ || lane.done < added_; });
            // Closing alone does not end a lane that is behind: it goes on until done reaches
            // added_.
            if (stopping_ || lane.done == added_) return;
            // Piece numbers count from the start of the run, so with first_ 4 and done 6 the piece
            // is at index 2. It stays in the queue while it is read without the lock, because only
            // pieces below both lanes' done are removed.
            piece = &pieces_[lane.done - first_];
        }
        FaultPoint("digest");
        update(*piece);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++lane.done;
            // A piece both lanes are done with goes; the caller may be waiting for the room.
            while (first_ < Slowest()) {
                done_.push_back(std::move(pieces_.front()));
                pieces_.pop_front();
                ++first_;
            }
        }
        changed_.notify_all();
    }
}

DigestThreads::Digests DigestThreads::Finish() {
    // The last piece is usually shorter than kPiece, and Add pushes only full ones.
    if (!filling_.empty()) Push();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    // The lane's thread updates md5_ without a lock, so it must have ended before Final; the same
    // holds for sha256_ below.
    md5Lane_.thread.join();
    Digests digests;
    VALDMOOR_ASSERT(md5_.Final(digests.md5));
    if (sha256Lane_) {
        sha256Lane_->thread.join();
        digests.sha256.emplace();
        VALDMOOR_ASSERT(sha256_->Final(*digests.sha256));
    }
    return digests;
}

}  // namespace valdmoor
