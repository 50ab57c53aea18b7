#include "bzip2/decode/BlockDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "bzip2/Bzip2Bits.h"
#include "bzip2/Bzip2Crc.h"

namespace valdmoor {

class BlockDecoder::Bits {
  public:
    Bits(const unsigned char* data, int offset, std::int64_t bits)
        : data_(data), size_(std::size_t((offset + bits + 7) / 8)), position_(offset) {}

    // The next bits from position on, most significant first: at least 57 of them are valid.
    std::uint64_t Window() const {
        const std::size_t byte = std::size_t(position_ >> 3);
        std::uint64_t word = 0;
        if (byte + 8 <= size_) {
            std::memcpy(&word, data_ + byte, 8);
            word = __builtin_bswap64(word);
        } else {
            for (std::size_t i = byte; i < byte + 8; ++i)
                word = word << 8 | (i < size_ ? data_[i] : 0);
        }
        return word << (position_ & 7);
    }
    std::uint32_t Get(int count) {  // count 1..32
        const std::uint64_t window = Window();
        position_ += count;
        return std::uint32_t(window >> (64 - count));
    }
    void Skip(int count) { position_ += count; }
    std::int64_t Position() const { return position_; }

  private:
    const unsigned char* data_;
    std::size_t size_;
    std::int64_t position_;
};

bool BlockDecoder::Load(const unsigned char* data, int offset, std::int64_t bits, int level,
                        std::uint32_t crc) {
    return LoadRange(data, offset, bits, level, crc, true);
}

bool BlockDecoder::LoadFirst(const unsigned char* data, int offset, std::int64_t bits, int level,
                             std::uint32_t crc) {
    return LoadRange(data, offset, bits, level, crc, false);
}

bool BlockDecoder::LoadRange(const unsigned char* data, int offset, std::int64_t bits, int level,
                             std::uint32_t crc, bool whole) {
    loaded_ = false;
    refusedIncomplete_ = false;
    if (level < 1 || level > 9 || offset < 0 || offset > 7 || bits < kMagicBits) return false;
    expectedCrc_ = crc;
    Bits reader(data, offset, bits);
    if (!ReadHeader(reader, level) || !ReadMapping(reader) || !ReadSelectors(reader) ||
        !ReadCodes(reader))
        return false;
    const std::uint32_t capacity = std::uint32_t(level) * 100000;
    if (capacity_ != capacity) {
        walk_.reset(new std::uint32_t[capacity]);
        capacity_ = capacity;
    }
    if (!ReadSymbols(reader, offset + bits)) return false;
    // Exactly one block: its symbols end where the range does (or within it).
    const std::int64_t end = reader.Position();
    if ((whole ? end != offset + bits : end > offset + bits) || origin_ >= symbols_) return false;
    length_ = end - offset;
    BuildWalk();
    loaded_ = true;
    Rewind();
    return true;
}

bool BlockDecoder::ReadHeader(Bits& bits, int level) {
    const std::uint64_t magic = std::uint64_t(bits.Get(24)) << 24 | bits.Get(24);
    if (magic != kBlockMagic) return false;
    storedCrc_ = bits.Get(32);
    if (bits.Get(1) != 0) return false;  // randomised: an old form, left to libbz2
    origin_ = bits.Get(24);
    return origin_ <= std::uint32_t(level) * 100000 + 10;
}

bool BlockDecoder::ReadMapping(Bits& bits) {
    const std::uint32_t ranges = bits.Get(16);
    used_ = 0;
    for (int range = 0; range < 16; ++range) {
        if ((ranges & (0x8000u >> range)) == 0) continue;
        const std::uint32_t members = bits.Get(16);
        for (int k = 0; k < 16; ++k)
            if (members & (0x8000u >> k)) byteOf_[used_++] = std::uint8_t(range * 16 + k);
    }
    return used_ > 0;
}

bool BlockDecoder::ReadSelectors(Bits& bits) {
    groups_ = int(bits.Get(3));
    if (groups_ < 2 || groups_ > kMaxTables) return false;
    const int count = int(bits.Get(15));
    if (count < 1) return false;
    // Each selector is the position of its table in a move-to-front list, in unary. Selectors
    // past the most a block can use are read and checked, but not kept, as libbz2 does.
    std::array<std::uint8_t, kMaxTables> order{0, 1, 2, 3, 4, 5};
    for (int i = 0; i < count; ++i) {
        const int ones = std::countl_one(bits.Window());
        if (ones >= groups_) return false;
        bits.Skip(ones + 1);
        if (i >= kMaxSelectors) continue;
        const std::uint8_t table = order[ones];
        for (int k = ones; k > 0; --k) order[k] = order[k - 1];
        order[0] = table;
        selector_[i] = table;
    }
    selectors_ = std::min(count, kMaxSelectors);
    return true;
}

bool BlockDecoder::ReadCodes(Bits& bits) {
    const int alphabet = used_ + 2;
    std::array<std::uint8_t, HuffmanTable::kMaxSymbols> lengths{};
    for (int t = 0; t < groups_; ++t) {
        int length = int(bits.Get(5));
        for (int symbol = 0; symbol < alphabet; ++symbol) {
            for (;;) {
                if (length < 1 || length > HuffmanTable::kMaxLength) return false;
                if (bits.Get(1) == 0) break;
                length += bits.Get(1) == 0 ? 1 : -1;
            }
            lengths[symbol] = std::uint8_t(length);
        }
        // An incomplete code only matters if a group uses it.
        complete_[t] = tables_[t].Build(lengths.data(), alphabet);
    }
    return true;
}

bool BlockDecoder::ReadSymbols(Bits& bits, std::int64_t end) {
    constexpr int kRunB = 1;             // RUNA is 0
    constexpr int kMostRunSymbols = 20;  // libbz2 refuses longer runs of run symbols
    const int endOfBlock = used_ + 1;
    // The move-to-front list, of byte values, after room for the moves below to reach into.
    std::array<std::uint8_t, 16 + 256> list{};
    std::uint8_t* const front = list.data() + 16;
    std::copy(byteOf_.begin(), byteOf_.begin() + used_, front);
    // Locals, not members, in the loop: the list's byte stores could otherwise alias them, and
    // every symbol would reload them.
    Bits in = bits;
    std::array<std::uint32_t, 256> counts{};
    const std::uint32_t capacity = capacity_;
    std::uint32_t* const walk = walk_.get();
    std::uint32_t written = 0;
    std::uint32_t run = 0, weight = 1;
    int runSymbols = 0;
    int selector = 0;
    int groupLeft = 0;
    const HuffmanTable* table = nullptr;
    for (;;) {
        if (groupLeft == 0) {
            // Past the range's end nothing can be valid any more: stop early.
            if (selector >= selectors_ || in.Position() > end) return false;
            const int t = selector_[selector++];
            if (!complete_[t]) {
                refusedIncomplete_ = true;
                return false;
            }
            table = &tables_[t];
            groupLeft = kGroupSize;
        }
        --groupLeft;
        int length = 0;
        const int symbol = table->Decode(in.Window(), length);
        in.Skip(length);
        if (symbol <= kRunB) {
            if (++runSymbols > kMostRunSymbols) return false;
            run += weight << symbol;  // RUNA adds weight, RUNB twice that
            weight <<= 1;
            continue;
        }
        if (runSymbols > 0) {
            if (run > capacity - written) return false;
            const std::uint8_t byte = front[0];
            counts[byte] += run;
            std::fill(walk + written, walk + written + run, byte);
            written += run;
            run = 0;
            weight = 1;
            runSymbols = 0;
        }
        if (symbol == endOfBlock) break;
        if (written >= capacity) return false;
        const int index = symbol - 1;
        const std::uint8_t byte = front[index];
        // Sixteen at a time from the top down: most indexes take one move, where a call to
        // memmove cost more than the move.
        for (int k = index; k > 0; k -= 16) {
            std::uint8_t chunk[16];
            std::memcpy(chunk, front + k - 16, 16);
            std::memcpy(front + k - 15, chunk, 16);
        }
        front[0] = byte;
        ++counts[byte];
        walk[written++] = byte;
    }
    symbols_ = written;
    counts_ = counts;
    bits = in;
    return true;
}

void BlockDecoder::BuildWalk() {
    // Where each byte value's positions start in the sorted column.
    std::array<std::uint32_t, 256> next{};
    std::uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) {
        next[b] = sum;
        sum += counts_[b];
    }
    std::uint32_t* walk = walk_.get();
    for (std::uint32_t i = 0; i < symbols_; ++i) walk[next[walk[i] & 0xFF]++] |= i << 8;
}

void BlockDecoder::Rewind() {
    if (!loaded_) return;
    at_ = walk_[origin_] >> 8;
    left_ = symbols_;
    last_ = -1;
    equal_ = 0;
    pending_ = 0;
    crcRegister_ = 0xFFFFFFFFu;
}

std::size_t BlockDecoder::Read(char* out, std::size_t capacity) {
    if (!loaded_) return 0;
    char* p = out;
    char* const end = out + capacity;
    const std::uint32_t* walk = walk_.get();
    std::uint32_t at = at_, left = left_;
    int last = last_, equal = equal_;
    while (p < end) {
        if (pending_ > 0) {
            const std::size_t n = std::min<std::size_t>(pending_, std::size_t(end - p));
            std::memset(p, runByte_, n);
            p += n;
            pending_ -= std::uint32_t(n);
            continue;
        }
        if (left == 0) break;
        // One step of the walk per byte, the run-length stage on the way.
        while (left > 0 && p < end) {
            const std::uint32_t entry = walk[at];
            at = entry >> 8;
            --left;
            const int byte = int(entry & 0xFF);
            if (equal == 4) {  // four in a row: this byte counts more copies of them
                runByte_ = char(last);
                pending_ = std::uint32_t(byte);
                last = -1;
                equal = 0;
                break;
            }
            equal = byte == last ? equal + 1 : 1;
            last = byte;
            *p++ = char(byte);
        }
    }
    at_ = at;
    left_ = left;
    last_ = last;
    equal_ = equal;
    crcRegister_ = Bzip2CrcUpdate(
        crcRegister_, std::span(reinterpret_cast<const std::uint8_t*>(out), std::size_t(p - out)));
    return std::size_t(p - out);
}

bool BlockDecoder::Valid() const {
    // Four in a row at the very end lack their count, which libbz2 refuses.
    return loaded_ && left_ == 0 && pending_ == 0 && equal_ != 4 && ~crcRegister_ == storedCrc_ &&
           storedCrc_ == expectedCrc_;
}

}  // namespace valdmoor
