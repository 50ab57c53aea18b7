/*
 * Decodes one block on a pool worker while another thread waits for the verdict and takes the
 * output. Work walks the block once to check it. Output that fits is queued by End together with
 * the verdict; for a larger block the verdict goes out first, and a second walk queues pieces
 * through Deliver as NextPiece makes room. Both sides share the flags, the queue and held_ under
 * mutex_, and wait on one condition variable with different predicates, hence notify_all.
 */
#include "engine/decode/BlockJob.h"

#include <memory>
#include <utility>

#include "bzip2/decode/BlockDecoder.h"
#include "core/FaultPoint.h"

namespace valdmoor {

BlockJob::BlockJob(std::vector<unsigned char> bytes, int offset, std::int64_t bits, int level,
                   std::uint32_t crc)
    : bytes_(std::move(bytes)), offset_(offset), bits_(bits), level_(level), crc_(crc) {}

bool BlockJob::Decode(BlockDecoder& decoder, Pass pass, std::deque<std::vector<char>>& kept,
                      bool& overflowed) {
    if (pass == Pass::Check) {
        if (!decoder.Load(bytes_.data(), offset_, bits_, level_, crc_)) return false;
    } else {
        // Needs the same decoder the Check pass loaded: bytes_ has been freed by now.
        decoder.Rewind();
    }
    std::size_t keptBytes = 0;
    std::vector<char> piece;
    for (;;) {
        piece.resize(kPiece);
        piece.resize(decoder.Read(piece.data(), piece.size()));
        if (piece.empty()) break;
        if (pass == Pass::Hand) {
            if (!Deliver(std::exchange(piece, std::vector<char>()))) return false;
        } else if (!overflowed) {
            keptBytes += piece.size();
            // Four full pieces of 1 << 20 bytes still fit exactly; one byte more overflows. The
            // walk then goes on without keeping anything, since the verdict needs the block's end.
            overflowed = keptBytes > kHeldOutput;
            if (overflowed)
                kept.clear();
            else
                kept.push_back(std::exchange(piece, std::vector<char>()));
        }
    }
    return decoder.Valid();
}

// A failure ends the job undecoded before it goes on to the pool, which hands it on: the writer
// waiting for this job is released.
void BlockJob::Run() {
    const auto decoder = std::make_unique<BlockDecoder>();
    Run(*decoder);
}

void BlockJob::Run(BlockDecoder& decoder) {
    try {
        Work(decoder);
    } catch (...) {
        End(false, {});
        throw;
    }
}

void BlockJob::Work(BlockDecoder& decoder) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) {
            // decoded_ stays false, so a thread waiting in Decoded is released with a refusal.
            checked_ = ended_ = true;
            changed_.notify_all();
            return;
        }
    }
    FaultPoint("decoding");
    std::deque<std::vector<char>> kept;
    bool overflowed = false;
    const bool decoded = Decode(decoder, Pass::Check, kept, overflowed);
    std::vector<unsigned char>().swap(bytes_);
    if (!decoded || !overflowed) return End(decoded, std::move(kept));
    {
        // The verdict must be out before the second pass: Deliver may wait for pieces to be taken,
        // and the taker may still be waiting in Decoded.
        std::lock_guard<std::mutex> lock(mutex_);
        checked_ = decoded_ = true;
        changed_.notify_all();
    }
    Decode(decoder, Pass::Hand, kept, overflowed);
    End(true, {});
}

void BlockJob::End(bool decoded, std::deque<std::vector<char>> pieces) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A verdict already given stands; End then only closes the queue.
    if (!checked_) decoded_ = decoded;
    checked_ = ended_ = true;
    if (!cancelled_ && decoded_) {
        for (std::vector<char>& piece : pieces) {
            held_ += piece.size();
            pieces_.push_back(std::move(piece));
        }
    }
    changed_.notify_all();
}

bool BlockJob::Deliver(std::vector<char> piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The test comes before the piece is added, so held_ can pass the limit by less than one
    // piece.
    changed_.wait(lock, [this] { return cancelled_ || head_ || held_ < kHeldOutput; });
    if (cancelled_) return false;
    held_ += piece.size();
    pieces_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
}

void BlockJob::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    pieces_.clear();
    held_ = 0;
    changed_.notify_all();
}

void BlockJob::MakeHead() {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = true;
    changed_.notify_all();
}

bool BlockJob::Decoded() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return checked_; });
    return decoded_;
}

bool BlockJob::NextPiece(std::vector<char>& piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Pieces queued before the end are still handed out; false comes only once the queue is empty.
    changed_.wait(lock, [this] { return ended_ || !pieces_.empty(); });
    if (pieces_.empty()) return false;
    piece = std::move(pieces_.front());
    pieces_.pop_front();
    held_ -= piece.size();
    changed_.notify_all();
    return true;
}

}  // namespace valdmoor
