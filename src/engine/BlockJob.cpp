/*
 * Decodes a bit range holding one bzip2 block by wrapping it as a complete stream. Run first
 * decodes everything as a check; output of up to kHeldOutput bytes is kept and queued at the end,
 * while a larger block is decoded a second time and queued piece by piece as room appears. Decoded
 * waits for the check's verdict and NextPiece for output. mutex_ guards the flags, the queue and
 * held_, and changed_ wakes both sides.
 */
#include "engine/BlockJob.h"

#include <bzlib.h>

#include <utility>

#include "engine/Bzip2Bits.h"

namespace valdmoor {

BlockJob::BlockJob(std::vector<unsigned char> bytes, int offset, std::int64_t bits, int level,
                   std::uint32_t crc)
    : bytes_(std::move(bytes)), offset_(offset), bits_(bits), level_(level), crc_(crc) {}

std::vector<unsigned char> BlockJob::WrappedStream() const {
    BitWriter writer;
    writer.Put(std::uint64_t('B') << 16 | std::uint64_t('Z') << 8 | 'h', 24);
    writer.Put(std::uint64_t('0' + level_), 8);
    // Copied bit by bit from offset_, since bzip2 blocks need not start on a byte boundary.
    writer.PutBits(bytes_.data(), offset_, bits_);
    writer.Put(kEndMagic, kMagicBits);
    // The stream's combined CRC starts at 0, is rotated and xored with each block's CRC, so for a
    // single block it equals that block's own.
    writer.Put(crc_, 32);
    return writer.Take();
}

bool BlockJob::Decode(const std::vector<unsigned char>& input, Pass pass,
                      std::deque<std::vector<char>>& kept, bool& overflowed) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
    stream.avail_in = unsigned(input.size());
    std::size_t keptBytes = 0;
    bool decoded = false;
    std::vector<char> piece(kPiece);
    for (;;) {
        piece.resize(kPiece);
        stream.next_out = piece.data();
        stream.avail_out = unsigned(piece.size());
        const int result = BZ2_bzDecompress(&stream);
        piece.resize(kPiece - stream.avail_out);
        if (result != BZ_OK && result != BZ_STREAM_END) break;
        if (!piece.empty()) {
            if (pass == Pass::Hand) {
                if (!Deliver(std::move(piece))) break;
                piece = std::vector<char>();
            } else if (!overflowed) {
                keptBytes += piece.size();
                // Past the limit the kept pieces are dropped, but decoding goes on so that the
                // whole block is still checked.
                overflowed = keptBytes > kHeldOutput;
                if (overflowed)
                    kept.clear();
                else
                    kept.push_back(std::exchange(piece, std::vector<char>()));
            }
        }
        if (result == BZ_STREAM_END) {
            decoded = stream.avail_in == 0;  // nothing of the range left over
            break;
        }
        if (stream.avail_in == 0 && stream.avail_out > 0) break;  // the block does not end
    }
    BZ2_bzDecompressEnd(&stream);
    return decoded;
}

void BlockJob::Run() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) {
            checked_ = ended_ = true;
            changed_.notify_all();
            return;
        }
    }
    const std::vector<unsigned char> input = WrappedStream();
    // Swapping with an empty vector frees the compressed bytes, which input now holds in wrapped
    // form.
    std::vector<unsigned char>().swap(bytes_);
    std::deque<std::vector<char>> kept;
    bool overflowed = false;
    const bool decoded = Decode(input, Pass::Check, kept, overflowed);
    if (!decoded || !overflowed) return End(decoded, std::move(kept));
    {
        // The verdict is published before the second pass, so Decoded returns while output is
        // still being made.
        std::lock_guard<std::mutex> lock(mutex_);
        checked_ = decoded_ = true;
        changed_.notify_all();
    }
    Decode(input, Pass::Hand, kept, overflowed);
    End(true, {});
}

void BlockJob::End(bool decoded, std::deque<std::vector<char>> pieces) {
    std::lock_guard<std::mutex> lock(mutex_);
    // After a second pass the verdict has already been given and stays as it was.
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
    // The head job is never held back. Others wait until held_ is below the limit, which the piece
    // then added may exceed.
    changed_.wait(lock, [this] { return cancelled_ || head_ || held_ < kHeldOutput; });
    if (cancelled_) return false;
    held_ += piece.size();
    pieces_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
}

// Wakes a waiting Deliver, which returns false and ends the second pass. A running check pass
// finishes first, and End then discards its output.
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

bool BlockJob::Checked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return checked_;
}

bool BlockJob::Decoded() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return checked_; });
    return decoded_;
}

bool BlockJob::NextPiece(std::vector<char>& piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Pieces still queued after the end are handed out first; false means ended and empty.
    changed_.wait(lock, [this] { return ended_ || !pieces_.empty(); });
    if (pieces_.empty()) return false;
    piece = std::move(pieces_.front());
    pieces_.pop_front();
    held_ -= piece.size();
    // Wakes a Deliver waiting for room.
    changed_.notify_all();
    return true;
}

}  // namespace valdmoor
