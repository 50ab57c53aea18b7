/*
 * Compresses a piece of data with libbz2, cuts the bare block out of the finished stream, and
 * joins such blocks into a single stream again. Blocks may end at any bit, so Compress returns a
 * bit count beside the bytes, and the stream writer shifts each block to where the previous one
 * stopped. Between calls the writer carries fewer than eight leftover bits in accumulator_. Add is
 * called in file order, then Finish once; TakePending may drain the whole bytes in between.
 */
#include "tools/publish/Bzip2Blocks.h"

#include <bzlib.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace valdmoor::publish {
namespace {

constexpr std::uint64_t kBlockMagic = 0x314159265359;
constexpr std::uint64_t kEndMagic = 0x177245385090;
constexpr std::size_t kHeaderBytes = 4;  // "BZh9"

// Reads most significant bit first without a bounds check, so callers keep bit + count within
// data. A count of 0 gives 0, which lets the padding test in Compress pass for pad 0.
std::uint64_t BitsAt(const std::vector<char>& data, std::uint64_t bit, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i, ++bit) {
        auto byte = static_cast<std::uint8_t>(data[bit / 8]);
        value = (value << 1) | ((byte >> (7 - bit % 8)) & 1u);
    }
    return value;
}

}  // namespace

// libbz2 asks for the same few sizes for every block; each is served from an earlier one that
// is free again, and all of it is given back only with the compressor.
void* BlockCompressor::Allocate(void* self, int count, int size) {
    auto& compressor = *static_cast<BlockCompressor*>(self);
    const std::size_t bytes = std::size_t(count) * std::size_t(size);
    for (Allocation& a : compressor.allocations_) {
        if (!a.inUse && a.size == bytes) {
            a.inUse = true;
            return a.memory;
        }
    }
    // libbz2 is C code and expects a null pointer when memory runs out, not an exception.
    auto memory = std::unique_ptr<char[]>(new (std::nothrow) char[bytes]);
    if (!memory) return nullptr;
    compressor.allocations_.push_back({memory.get(), bytes, true});
    compressor.owned_.push_back(std::move(memory));
    return compressor.allocations_.back().memory;
}

void BlockCompressor::Release(void* self, void* memory) {
    for (Allocation& a : static_cast<BlockCompressor*>(self)->allocations_)
        if (a.memory == memory) a.inUse = false;
}

// A one-block stream is "BZh9", the block (which begins with its magic and CRC), the end mark
// and the combined CRC, which for one block equals the block's CRC, then zero bits up to a byte.
// The end is found by looking for that mark at each of the eight possible paddings.
CompressedBlock BlockCompressor::Compress(std::span<const char> data) {
    // Empty input would give a stream without a block, and input above the limit could spill into
    // a second one.
    if (data.empty() || data.size() > kBlockInput)
        throw std::runtime_error("bzip2 block input out of range");
    std::vector<char>& out = out_;
    // One percent plus 600 bytes is libbz2's documented worst case, so a single BZ_FINISH call can
    // complete: 700,000 bytes get 707,601.
    out.resize(data.size() + data.size() / 100 + 601);
    bz_stream stream{};
    stream.bzalloc = &Allocate;
    stream.bzfree = &Release;
    stream.opaque = this;
    int rc = BZ2_bzCompressInit(&stream, 9, 0, 0);
    if (rc == BZ_OK) {
        stream.next_in = const_cast<char*>(data.data());
        stream.avail_in = static_cast<unsigned int>(data.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<unsigned int>(out.size());
        rc = BZ2_bzCompress(&stream, BZ_FINISH);
        // Runs before rc is examined, so a failed compression also hands its memory back through
        // Release for the next block.
        BZ2_bzCompressEnd(&stream);
        if (rc == BZ_STREAM_END) rc = BZ_OK;
    }
    if (rc != BZ_OK)
        throw std::runtime_error("bzip2 compression failed (" + std::to_string(rc) + ")");
    // out may still hold bytes of an earlier, longer block; only the first length bytes belong to
    // this one.
    const auto length = static_cast<unsigned int>(out.size() - stream.avail_out);
    const std::uint64_t total = std::uint64_t{length} * 8;
    if (length < kHeaderBytes + 10 + 10 || BitsAt(out, 32, 48) != kBlockMagic)
        throw std::runtime_error("bzip2 produced no block");

    CompressedBlock block;
    block.crc = static_cast<std::uint32_t>(BitsAt(out, 80, 32));
    // With length 50, total is 400 bits. If pad is 3, the end mark starts at bit 317, the block
    // has 317 - 32 = 285 bits, and 36 bytes are copied, the last with 3 bits that are not the
    // block's.
    for (int pad = 0; pad < 8; ++pad) {
        std::uint64_t end = total - pad - 80;
        if (BitsAt(out, total - pad, pad) == 0 && BitsAt(out, end, 48) == kEndMagic &&
            BitsAt(out, end + 48, 32) == block.crc) {
            block.bitCount = end - kHeaderBytes * 8;
            block.bits.assign(out.begin() + kHeaderBytes, out.begin() + (end + 7) / 8);
            return block;
        }
    }
    throw std::runtime_error("bzip2 produced more than one block");
}

CompressedBlock CompressBlock(std::span<const char> data) {
    BlockCompressor compressor;
    return compressor.Compress(data);
}

Bzip2StreamWriter::Bzip2StreamWriter() {
    pending_ = {'B', 'Z', 'h', '9'};
}

void Bzip2StreamWriter::Add(const CompressedBlock& block) {
    // Rotating before the XOR makes the result depend on block order. For the first block it is
    // simply that block's CRC, which Compress relies on.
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
        // At most 32 bits enter at a time, so with up to 7 waiting the accumulator never holds
        // more than 39.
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
        // Grows by whole words only: for 20 bytes, 16 are written in place here and the other 4
        // appended below.
        pending_.resize(at + whole / 8 * 8);
        std::uint64_t i = 0;
        for (; i + 8 <= whole; i += 8, at += 8) {
            std::uint64_t word = 0;
            for (int b = 0; b < 8; ++b) word = (word << 8) | block.bits[i + b];
            // k is 1 to 7 here, so neither shift reaches the full width of 64, which would be
            // undefined.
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
    // The remaining bits sit at the top of the last byte: for 285 bits, rest is 5 and the byte
    // moves right by 3.
    if (rest > 0) PutBits(block.bits[whole] >> (8 - rest), rest);
}

}  // namespace valdmoor::publish
