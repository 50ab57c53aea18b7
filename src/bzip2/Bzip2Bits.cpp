/*
 * Reads and writes runs of bits that need not start or end on a byte boundary. BitWriter keeps
 * finished bytes in bytes_ and the fewer than eight bits left over in the low end of accumulator_,
 * counted by pending_. Put and PutBits both leave that state behind, so they can be mixed freely.
 * Take pads the leftover bits into a last byte, while TakeWholeBytes leaves them for later.
 */
#include "bzip2/Bzip2Bits.h"

namespace valdmoor {

namespace {

std::uint64_t LoadBigEndian(const unsigned char* bytes) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | bytes[i];
    return word;
}

void StoreBigEndian(unsigned char* bytes, std::uint64_t word) {
    for (int i = 7; i >= 0; --i, word >>= 8) bytes[i] = static_cast<unsigned char>(word);
}

}  // namespace

int HeaderLevel(const unsigned char* data, std::size_t length) {
    if (length < 4 || data[0] != 'B' || data[1] != 'Z' || data[2] != 'h') return 0;
    return data[3] >= '1' && data[3] <= '9' ? data[3] - '0' : 0;
}

// Loads the bytes that cover the run, then shifts off the bits behind it and masks those before
// it. Position 13 with count 10 starts in byte 1 with skip 5, loads 2 bytes and shifts right by 16
// - 5 - 10 = 1.
std::uint64_t ReadBits(const unsigned char* data, std::int64_t position, int count) {
    const std::int64_t first = position / 8;
    const int skip = int(position % 8);
    const int bytes = (skip + count + 7) / 8;
    std::uint64_t word = 0;
    for (int i = 0; i < bytes; ++i) word = word << 8 | data[first + i];
    word >>= bytes * 8 - skip - count;
    return count == 64 ? word : word & ((std::uint64_t(1) << count) - 1);
}

void BitWriter::Put(std::uint64_t value, int count) {
    // Up to 7 bits may be waiting, so 57 more just fill the 64. Masking value keeps its higher
    // bits from spoiling the waiting ones.
    accumulator_ = accumulator_ << count | (value & ((std::uint64_t(1) << count) - 1));
    pending_ += count;
    while (pending_ >= 8) {
        pending_ -= 8;
        bytes_.push_back(static_cast<unsigned char>(accumulator_ >> pending_));
    }
    accumulator_ &= (std::uint64_t(1) << pending_) - 1;
}

void BitWriter::PutBits(const unsigned char* data, std::int64_t position, std::int64_t count) {
    // Up to a byte boundary of the source, then whole shifted bytes, then the rest.
    while (count > 0 && position % 8 != 0) {
        Put(ReadBits(data, position, 1), 1);
        ++position;
        --count;
    }
    const unsigned char* source = data + position / 8;
    const std::int64_t whole = count / 8;
    // The shifts below need kept between 1 and 7; with nothing pending, 64 - kept would be an
    // undefined shift by 64.
    if (pending_ == 0) {
        bytes_.insert(bytes_.end(), source, source + whole);
    } else {
        // Each source byte completes the pending bits into a byte and leaves its own low bits.
        const int kept = pending_;
        const std::size_t at = bytes_.size();
        bytes_.resize(at + std::size_t(whole));
        unsigned char* out = bytes_.data() + at;
        std::uint64_t carry = accumulator_;
        std::int64_t i = 0;
        for (; i + 8 <= whole; i += 8) {  // eight bytes at a time, as one big-endian word
            const std::uint64_t word = LoadBigEndian(source + i);
            StoreBigEndian(out + i, carry << (64 - kept) | word >> kept);
            carry = word & ((1u << kept) - 1);
        }
        for (; i < whole; ++i) {
            const unsigned byte = source[i];
            // With kept = 3, carry 101 and byte 11001010, this writes 10111001 and carries 010.
            // One byte goes out for each byte in, so pending_ does not change.
            out[i] = static_cast<unsigned char>((carry << (8 - kept)) | (byte >> kept));
            carry = byte & ((1u << kept) - 1);
        }
        accumulator_ = carry;
    }
    const int rest = int(count % 8);
    // The next source byte is touched only when bits of it are wanted, so nothing past the run is
    // read.
    if (rest > 0) Put(source[whole] >> (8 - rest), rest);
}

std::vector<unsigned char> BitWriter::Take() {
    if (pending_ > 0) Put(0, 8 - pending_);
    return std::move(bytes_);
}

std::vector<unsigned char> BitWriter::TakeWholeBytes() {
    std::vector<unsigned char> taken;
    taken.swap(bytes_);
    return taken;
}

}  // namespace valdmoor
