#pragma once
// One block of a large bzip2 stream decoded on its own, straight from its bits (BlockDecoder.h,
// which checks the block's structure and CRC as strictly as libbz2 would; a range it refuses is
// left to the caller's sequential path). Only output of a range that decoded as one whole, valid
// block is handed over, in pieces: a block whose output fits in kHeldOutput is kept whole until it
// is taken; a larger one (long runs of one byte) is first walked to its end only to check it, then
// walked once more and handed over piece by piece, at most kHeldOutput ahead of the writer unless
// it is the head of its stream. So a job holds at most about kHeldOutput bytes of output.
//
// Threads: Run on a pool worker; everything else on the transfer's worker. A failure in Run ends
// the job as not decoded, then escapes to the pool, which hands it on. The job owns its
// input and its pieces; it is shared between the two (std::shared_ptr), so either may let go
// first. Cancel makes a waiting or later Run return at once.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace valdmoor {

class BlockDecoder;

class BlockJob {
  public:
    static constexpr std::size_t kPiece = 1 << 20;
    static constexpr std::size_t kHeldOutput = 4 << 20;

    // bytes hold the block from bit offset on (offset < 8), bits long; level is the stream's
    // block size digit, crc the block's stored CRC.
    BlockJob(std::vector<unsigned char> bytes, int offset, std::int64_t bits, int level,
             std::uint32_t crc);

    // With the worker's decoder, whose tables it reuses; Run() makes one of its own.
    void Run(BlockDecoder& decoder);
    void Run();
    void Cancel();
    void MakeHead();  // from now on the job never waits for its output to be taken

    // Waits until the range is known to be exactly one whole, valid block, or not.
    bool Decoded();
    // After Decoded: waits for the next piece of output; false once every piece was taken.
    bool NextPiece(std::vector<char>& piece);

  private:
    enum class Pass { Check, Hand };
    void Work(BlockDecoder& decoder);  // what Run does
    // With Pass::Check loads the range into decoder and keeps the output while it fits; with
    // Pass::Hand walks the loaded block again and gives every piece to Deliver. True when the
    // range was one whole, valid block.
    bool Decode(BlockDecoder& decoder, Pass pass, std::deque<std::vector<char>>& kept,
                bool& overflowed);
    bool Deliver(std::vector<char> piece);  // false when cancelled
    void End(bool decoded, std::deque<std::vector<char>> pieces);

    std::vector<unsigned char> bytes_;
    int offset_;
    std::int64_t bits_;
    int level_;
    std::uint32_t crc_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> pieces_;
    std::size_t held_ = 0;
    bool head_ = false;
    bool cancelled_ = false;
    bool checked_ = false;  // the first pass has ended; decoded_ holds its verdict
    bool decoded_ = false;
    bool ended_ = false;  // no more pieces will come
};

}  // namespace valdmoor
