#include "bzip2/encode/Bzip2Blocks.h"

namespace valdmoor::publish {
namespace {

constexpr std::uint64_t kEndMagic = 0x177245385090;

}  // namespace

Bzip2StreamWriter::Bzip2StreamWriter() {
    pending_ = {'B', 'Z', 'h', '9'};
}

void Bzip2StreamWriter::Add(const CompressedBlock& block) {
    combinedCrc_ = ((combinedCrc_ << 1) | (combinedCrc_ >> 31)) ^ block.crc;
    PutBlockBits(block);
}

void Bzip2StreamWriter::Finish() {
    PutBits(kEndMagic, 48);
    PutBits(combinedCrc_, 32);
    if (accumulated_ > 0) PutBits(0, 8 - accumulated_);
}

std::vector<std::uint8_t> Bzip2StreamWriter::TakePending() {
    std::vector<std::uint8_t> taken;
    taken.swap(pending_);
    return taken;
}

void Bzip2StreamWriter::PutBits(std::uint64_t value, int count) {
    while (count > 0) {
        int now = count > 32 ? 32 : count;
        count -= now;
        accumulator_ = (accumulator_ << now) | ((value >> count) & ((1ull << now) - 1));
        accumulated_ += now;
        while (accumulated_ >= 8) {
            accumulated_ -= 8;
            pending_.push_back(static_cast<std::uint8_t>(accumulator_ >> accumulated_));
        }
        accumulator_ &= (1ull << accumulated_) - 1;
    }
}

void Bzip2StreamWriter::PutBlockBits(const CompressedBlock& block) {
    std::uint64_t whole = block.bitCount / 8;
    if (accumulated_ == 0) {
        pending_.insert(pending_.end(), block.bits.begin(), block.bits.begin() + whole);
    } else {
        // Eight bytes at a time: the k waiting bits, then the word, less its last k bits.
        const int k = accumulated_;
        std::size_t at = pending_.size();
        pending_.resize(at + whole / 8 * 8);
        std::uint64_t i = 0;
        for (; i + 8 <= whole; i += 8, at += 8) {
            std::uint64_t word = 0;
            for (int b = 0; b < 8; ++b) word = (word << 8) | block.bits[i + b];
            std::uint64_t out = (accumulator_ << (64 - k)) | (word >> k);
            for (int b = 0; b < 8; ++b)
                pending_[at + b] = static_cast<std::uint8_t>(out >> (56 - 8 * b));
            accumulator_ = word & ((1ull << k) - 1);
        }
        for (; i < whole; ++i) {
            accumulator_ = (accumulator_ << 8) | block.bits[i];
            pending_.push_back(static_cast<std::uint8_t>(accumulator_ >> accumulated_));
            accumulator_ &= (1ull << accumulated_) - 1;
        }
    }
    int rest = static_cast<int>(block.bitCount % 8);
    if (rest > 0) PutBits(block.bits[whole] >> (8 - rest), rest);
}

}  // namespace valdmoor::publish
