#include "bzip2/encode/BlockCompressor.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bzip2/Bzip2Bits.h"
#include "bzip2/Bzip2Crc.h"
#include "bzip2/encode/CodingTables.h"
#include "bzip2/encode/HuffmanCode.h"

namespace valdmoor {
namespace {

constexpr std::uint16_t kRunA = 0, kRunB = 1;
constexpr std::size_t kLongestRun = 255;  // four bytes and a count of up to 251

// Bits most significant first into a buffer the caller made large enough, written out 32 at
// a time (one predictable branch per code instead of a loop per byte).
class BitSink {
  public:
    explicit BitSink(std::uint8_t* out) : out_(out) {}
    // count <= 32
    void Put(std::uint32_t value, int count) {
        accumulator_ = (accumulator_ << count) | value;
        pending_ += count;
        if (pending_ >= 32) {
            pending_ -= 32;
            const auto word = static_cast<std::uint32_t>(accumulator_ >> pending_);
            out_[bytes_] = static_cast<std::uint8_t>(word >> 24);
            out_[bytes_ + 1] = static_cast<std::uint8_t>(word >> 16);
            out_[bytes_ + 2] = static_cast<std::uint8_t>(word >> 8);
            out_[bytes_ + 3] = static_cast<std::uint8_t>(word);
            bytes_ += 4;
        }
    }
    void Put48(std::uint64_t value) {
        Put(static_cast<std::uint32_t>(value >> 24), 24);
        Put(static_cast<std::uint32_t>(value & 0xFFFFFF), 24);
    }
    // The bits still pending, the last byte padded with zero bits; returns the number of bits
    // put.
    std::uint64_t Close() {
        const std::uint64_t bits = bytes_ * 8 + static_cast<std::uint64_t>(pending_);
        for (; pending_ >= 8; pending_ -= 8)
            out_[bytes_++] = static_cast<std::uint8_t>(accumulator_ >> (pending_ - 8));
        if (pending_ > 0)
            out_[bytes_++] = static_cast<std::uint8_t>(accumulator_ << (8 - pending_));
        pending_ = 0;
        return bits;
    }
    std::size_t Bytes() const { return bytes_; }

  private:
    std::uint8_t* out_;
    std::size_t bytes_ = 0;
    std::uint64_t accumulator_ = 0;  // only its low pending_ bits are still to be written
    int pending_ = 0;
};

// Move-to-front kept as the place of each byte rather than as a list: promoting a byte is then
// one pass, without a branch, that moves every byte in front of it one place back, where a
// list would be searched for each byte (some 30 places deep on average with the 64 letters of
// base64 text) with a branch that mispredicts at nearly every byte.
// Places are stored offset by 128 so that signed byte comparisons order them.
class FrontPlaces {
  public:
    explicit FrontPlaces(int size) : chunks_((static_cast<std::size_t>(size) + 15) / 16) {
        // Bytes past the list stay at the largest place: nothing is ever in front of them.
        std::memset(places_, 0x7F, sizeof places_);
        for (int i = 0; i < size; ++i) places_[i] = static_cast<std::int8_t>(i - 128);
    }

    // Moves value to the front; returns the place it had.
    std::size_t Promote(std::uint8_t value) {
        const std::int8_t place = places_[value];
#if defined(__SSE2__)
        const __m128i at = _mm_set1_epi8(place);
        for (std::size_t c = 0; c < chunks_; ++c) {
            auto* chunk = reinterpret_cast<__m128i*>(places_ + 16 * c);
            const __m128i old = _mm_load_si128(chunk);
            _mm_store_si128(chunk, _mm_sub_epi8(old, _mm_cmpgt_epi8(at, old)));  // +1 if in front
        }
#else
        for (std::size_t i = 0; i < 16 * chunks_; ++i)
            if (places_[i] < place) ++places_[i];
#endif
        places_[value] = -128;
        return static_cast<std::size_t>(place + 128);
    }

  private:
    std::size_t chunks_;
    alignas(16) std::int8_t places_[256];
};

// A zero run of length n in bijective base two, least significant digit first: RUNA is one,
// RUNB two.
void PutZeroRun(std::size_t n, std::vector<std::uint16_t>& symbols, std::uint32_t* frequencies) {
    while (n > 0) {
        const std::uint16_t digit = (n & 1) ? kRunA : kRunB;
        symbols.push_back(digit);
        ++frequencies[digit];
        n = (n - (digit == kRunA ? 1 : 2)) / 2;
    }
}

void WriteUsedBytes(BitSink& sink, const bool (&used)[256]) {
    std::uint32_t ranges = 0;
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 16; ++b)
            if (used[r * 16 + b]) ranges |= 0x8000u >> r;
    sink.Put(ranges, 16);
    for (int r = 0; r < 16; ++r) {
        if (!(ranges & (0x8000u >> r))) continue;
        std::uint32_t bits = 0;
        for (int b = 0; b < 16; ++b)
            if (used[r * 16 + b]) bits |= 0x8000u >> b;
        sink.Put(bits, 16);
    }
}

// The selectors, each as its position in a move-to-front list of the tables, in unary.
void WriteSelectors(BitSink& sink, const CodingTables& tables) {
    sink.Put(static_cast<std::uint32_t>(tables.count), 3);
    sink.Put(static_cast<std::uint32_t>(tables.selectors.size()), 15);
    std::uint8_t order[kMaxTables] = {0, 1, 2, 3, 4, 5};
    for (const std::uint8_t table : tables.selectors) {
        int position = 0;
        while (order[position] != table) ++position;
        std::memmove(order + 1, order, static_cast<std::size_t>(position));
        order[0] = table;
        sink.Put(((1u << position) - 1) << 1, position + 1);
    }
}

// Each table's lengths as changes from the previous symbol's: "10" one up, "11" one down,
// "0" next symbol.
void WriteLengths(BitSink& sink, const CodingTables& tables, int alphabet) {
    for (int t = 0; t < tables.count; ++t) {
        int current = tables.lengths[t][0];
        sink.Put(static_cast<std::uint32_t>(current), 5);
        for (int s = 0; s < alphabet; ++s) {
            const int length = tables.lengths[t][s];
            for (; current < length; ++current) sink.Put(2, 2);
            for (; current > length; --current) sink.Put(3, 2);
            sink.Put(0, 1);
        }
    }
}

void WriteSymbols(BitSink& sink, const CodingTables& tables, int alphabet,
                  std::span<const std::uint16_t> symbols) {
    std::uint32_t codes[kMaxTables][kMaxAlphabet];
    for (int t = 0; t < tables.count; ++t)
        AssignCodes(std::span(tables.lengths[t].data(), alphabet), std::span(codes[t], alphabet));
    std::size_t group = 0;
    for (std::size_t at = 0; at < symbols.size(); at += kGroupSize, ++group) {
        const int t = tables.selectors[group];
        const std::uint8_t* lengths = tables.lengths[t].data();
        const std::size_t end = std::min(symbols.size(), at + kGroupSize);
        for (std::size_t i = at; i < end; ++i) sink.Put(codes[t][symbols[i]], lengths[symbols[i]]);
    }
}

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// 0x80 in each byte of v that is zero, 0 in the others.
std::uint64_t ZeroBytes(std::uint64_t v) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// Where among the next six bytes the first run of four equal bytes starts (6: none). A byte
// equal to the next one has a zero in x ^ y; four in a row need three such in a row.
std::size_t FirstRunOfFour(const std::uint8_t* p) {
    const std::uint64_t equal = ZeroBytes(Load64(p) ^ Load64(p + 1));
    const std::uint64_t starts = equal & (equal >> 8) & (equal >> 16) & 0x0000808080808080ull;
    if (starts == 0) return 6;
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(__builtin_ctzll(starts)) / 8;
    std::size_t at = 0;
    while (!(p[at] == p[at + 1] && p[at] == p[at + 2] && p[at] == p[at + 3])) ++at;
    return at;
}

}  // namespace

// Runs of four to 255 equal bytes become four bytes and a count of the rest (0 to 251). Bytes
// before the next run of four are copied as they are, six at a time while the input lasts.
void BlockCompressor::ShortenRuns(std::span<const std::uint8_t> data) {
    const std::size_t n = data.size();
    shortened_.resize(n + n / 4 + 8);
    std::uint8_t* out = shortened_.data();
    const std::uint8_t* in = data.data();
    std::size_t i = 0;
    auto putRun = [&] {
        const std::uint8_t byte = in[i];
        std::size_t run = 1;
        while (i + run < n && run < kLongestRun && in[i + run] == byte) ++run;
        if (run < 4) {
            for (std::size_t k = 0; k < run; ++k) *out++ = byte;
        } else {
            std::memset(out, byte, 4);
            out[4] = static_cast<std::uint8_t>(run - 4);
            out += 5;
        }
        i += run;
    };
    while (i + 16 <= n) {
        const std::size_t plain = FirstRunOfFour(in + i);
        std::memcpy(out, in + i, 8);  // room: out is at most a quarter of i ahead of in
        out += plain;
        i += plain;
        if (plain < 6) putRun();
    }
    while (i < n) putRun();
    shortened_.resize(static_cast<std::size_t>(out - shortened_.data()));
}

// Each byte of the last column becomes its position in a list of the bytes in use, which it
// then heads; runs of position zero are written as RUNA/RUNB digits, position p as p + 1.
void BlockCompressor::MoveToFront(const bool (&used)[256]) {
    std::uint8_t rank[256] = {};
    int inUse = 0;
    for (int b = 0; b < 256; ++b)
        if (used[b]) rank[b] = static_cast<std::uint8_t>(inUse++);
    FrontPlaces places(inUse);
    alphabet_ = inUse + 2;
    frequencies_.assign(static_cast<std::size_t>(alphabet_), 0);
    symbols_.clear();
    symbols_.reserve(last_.size() + 1);
    std::uint32_t* frequencies = frequencies_.data();
    std::size_t zeros = 0;
    for (const std::uint8_t byte : last_) {
        const std::size_t place = places.Promote(rank[byte]);
        if (place == 0) {
            ++zeros;
            continue;
        }
        PutZeroRun(zeros, symbols_, frequencies);
        zeros = 0;
        symbols_.push_back(static_cast<std::uint16_t>(place + 1));
        ++frequencies[place + 1];
    }
    PutZeroRun(zeros, symbols_, frequencies);
    symbols_.push_back(static_cast<std::uint16_t>(alphabet_ - 1));  // end of block
    ++frequencies[alphabet_ - 1];
}

CompressedBlock BlockCompressor::Compress(std::span<const char> input) {
    if (input.empty() || input.size() > kBlockInput)
        throw std::runtime_error("bzip2 block input out of range");
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(input.data()),
                                             input.size());
    CompressedBlock block;
    block.crc = Bzip2BlockCrc(data);
    ShortenRuns(data);
    bool used[256] = {};
    for (const std::uint8_t byte : shortened_) used[byte] = true;
    last_.resize(shortened_.size());
    const std::uint32_t origin = sorter_.Transform(shortened_, last_.data());
    MoveToFront(used);
    const CodingTables tables = ChooseTables(symbols_, alphabet_, frequencies_);

    // Header, maps and tables take a few kilobytes; no code is longer than kMaxCodeLength.
    out_.resize(64 * 1024 + symbols_.size() * kMaxCodeLength / 8 + 8);
    BitSink sink(out_.data());
    sink.Put48(kBlockMagic);
    sink.Put(block.crc, 32);
    sink.Put(0, 1);  // not randomised
    sink.Put(origin, 24);
    WriteUsedBytes(sink, used);
    WriteSelectors(sink, tables);
    WriteLengths(sink, tables, alphabet_);
    WriteSymbols(sink, tables, alphabet_, symbols_);
    block.bitCount = sink.Close();
    block.bits.assign(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(sink.Bytes()));
    return block;
}

CompressedBlock CompressBlock(std::span<const char> data) {
    BlockCompressor compressor;
    return compressor.Compress(data);
}

}  // namespace valdmoor
