/*
 * Builds bzip2 blocks field by field from a Craft, well formed or broken on purpose, and splices
 * them into whole streams. MakeBlock writes the block twice, because the CRC to store comes from
 * decoding the first writing with libbz2. WithBlockAt then copies a stream block by block, puts
 * the crafted one in its place and computes the stream's CRC anew, so that the expected content
 * and the stream grow together.
 */
#include "CraftedBlock.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "BlockReference.h"
#include "bzip2/Bzip2Bits.h"
#include "bzip2/Bzip2Crc.h"
#include "engine/decode/BlockScanner.h"

namespace valdmoor::test {

// A complete code with at most two lengths, m being the whole part of log2(alphabet). For 5
// symbols m is 2 and shorter is 8 - 5 = 3: lengths 2, 2, 2, 3, 3, which fill the code space
// exactly (3/4 + 2/8).
std::vector<int> FlatLengths(int alphabet) {
    int m = 0;
    while ((2 << m) <= alphabet) ++m;
    const int shorter = (2 << m) - alphabet;
    std::vector<int> lengths(std::size_t(alphabet), m + 1);
    std::fill(lengths.begin(), lengths.begin() + shorter, m);
    return lengths;
}

namespace {

// The move-to-front symbols of last, zero runs in base two, then the end of the block.
std::vector<int> SymbolsOf(const Craft& craft) {
    // The block's byte map records only which bytes occur, so a decoder starts from ascending
    // order. The bytes of used must be listed that way for the symbols to stand for last, and must
    // include every byte of last.
    std::string front = craft.used;
    std::vector<int> symbols;
    std::uint32_t run = 0;
    const auto flush = [&] {
        // The digits are 1 (kRunA) and 2 (kRunB), least significant first. A run of 5 gives A,
        // leaving 2, then B: 1 + 2 * 2 = 5.
        for (; run > 0; run = (run - 1) / 2) {
            symbols.push_back(run % 2 == 1 ? kRunA : kRunB);
            if (run % 2 == 0) --run;
        }
    };
    for (const char c : craft.last) {
        const std::size_t index = front.find(c);
        if (index == 0) {
            ++run;
            continue;
        }
        flush();
        symbols.push_back(int(index) + 1);
        front.erase(index, 1);
        front.insert(front.begin(), c);
    }
    flush();
    symbols.push_back(int(craft.used.size()) + 1);
    return symbols;
}

std::vector<unsigned char> WriteBlock(const Craft& craft, std::uint32_t crc, std::int64_t& bits) {
    BitWriter out;
    out.Put(kBlockMagic, kMagicBits);
    out.Put(crc, 32);
    out.Put(craft.randomised ? 1 : 0, 1);
    out.Put(craft.origin, 24);
    bool in[256] = {};
    for (const char c : craft.used) in[static_cast<unsigned char>(c)] = true;
    std::uint32_t ranges = 0;
    // The highest bit stands for the lowest range, and likewise for members: 'a' is 97 = 6 * 16 +
    // 1, so it sets 0x0200 here and 0x4000 in its range's word.
    for (int b = 0; b < 256; ++b)
        if (in[b]) ranges |= 0x8000u >> (b / 16);
    out.Put(ranges, 16);
    for (int range = 0; range < 16; ++range) {
        if ((ranges & (0x8000u >> range)) == 0) continue;
        std::uint32_t members = 0;
        for (int k = 0; k < 16; ++k)
            if (in[range * 16 + k]) members |= 0x8000u >> k;
        out.Put(members, 16);
    }
    const int alphabet = int(craft.used.size()) + 2;
    const std::vector<int> symbols = craft.symbols.empty() ? SymbolsOf(craft) : craft.symbols;
    const int selectors = craft.selectors >= 0 ? craft.selectors : int(symbols.size() + 49) / 50;
    out.Put(std::uint64_t(craft.groups), 3);
    out.Put(std::uint64_t(selectors), 15);
    std::vector<int> order;
    for (int t = 0; t < std::max(craft.groups, 1); ++t) order.push_back(t);
    std::vector<int> tableOf;
    for (int i = 0; i < selectors; ++i) {
        // A selector is its table's move-to-front position in unary. With two groups and selector
        // 1 the tables alternate 1, 0, 1, since the chosen one moves to the front. The bad value,
        // groups, is one past the last position; it names no table and adds nothing to tableOf.
        const int value = i == craft.badSelectorAt ? craft.groups : craft.selector;
        for (int k = 0; k < value; ++k) out.Put(1, 1);
        out.Put(0, 1);
        if (value >= craft.groups) continue;
        const int table = order[std::size_t(value)];
        order.erase(order.begin() + value);
        order.insert(order.begin(), table);
        tableOf.push_back(table);
    }
    // The code lengths, each from the one before in steps of one.
    std::vector<std::vector<int>> lengths;
    for (int t = 0; t < craft.groups; ++t)
        lengths.push_back(std::size_t(t) < craft.lengths.size() ? craft.lengths[std::size_t(t)]
                                                                : FlatLengths(alphabet));
    for (const std::vector<int>& table : lengths) {
        int current = table[0];
        out.Put(std::uint64_t(current), 5);
        for (const int length : table) {
            // A 0 bit closes each symbol's length, even when nothing changed: lengths 2, 2, 3 are
            // written as 2 in five bits, then 0, 0, 100.
            for (; current < length; ++current) out.Put(0b10, 2);
            for (; current > length; --current) out.Put(0b11, 2);
            out.Put(0, 1);
        }
    }
    // Canonical codes, then the symbols, each group of 50 with its selector's table.
    std::vector<std::vector<std::uint32_t>> codes;
    for (const std::vector<int>& table : lengths) {
        std::vector<std::uint32_t> code(table.size());
        std::uint32_t next = 0;
        for (int length = 1; length <= 20; ++length, next <<= 1)
            for (std::size_t s = 0; s < table.size(); ++s)
                if (table[s] == length) code[s] = next++;
        codes.push_back(code);
    }
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        // With too few selectors the remaining symbols fall back on table 0, so the block is still
        // written to its end; with no tables at all none can be written.
        const std::size_t t = i / 50 < tableOf.size() ? std::size_t(tableOf[i / 50]) : 0;
        if (t >= codes.size()) break;
        const auto s = std::size_t(symbols[i]);
        out.Put(codes[t][s], lengths[t][s]);
    }
    // Counted before the padding is put, so extra bits enter the length once.
    bits = out.BitCount() + craft.extraBits;
    if (craft.extraBits > 0) out.Put(0, int(craft.extraBits));
    return out.Take();
}

std::uint32_t CrcOf(const std::string& bytes) {
    return Bzip2BlockCrc(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

CraftedBlock MakeBlock(const Craft& craft) {
    CraftedBlock block;
    // libbz2 writes a block's bytes before it compares its CRC: they give the CRC to store.
    std::vector<unsigned char> first = WriteBlock(craft, 0, block.bits);
    // The CRC field has a fixed width, so both writings have the same length. This decode fails on
    // the zero CRC as a rule, hence only its output is used, not its verdict.
    block.output = LibBz2Block(first.data(), 0, block.bits, craft.level, 0).output;
    block.crc = CrcOf(craft.crcOf ? std::string(craft.crcOf) : block.output);
    block.bytes = WriteBlock(craft, block.crc, block.bits);
    return block;
}

CraftedBlock IncompleteCodeBlock() {
    Craft craft;
    // The codes are 00, 01, 100, 101 and 1100, which fill 13/16 of the code space; 1101 and
    // whatever begins with 111 stand for no symbol.
    craft.lengths = {{2, 2, 3, 3, 4}};
    return MakeBlock(craft);
}

SplicedStream WithBlockAt(const QByteArray& stream, std::size_t index, const CraftedBlock& block) {
    const auto* data = reinterpret_cast<const unsigned char*>(stream.constData());
    const int level = HeaderLevel(data, std::size_t(stream.size()));
    std::vector<StreamMark> marks;
    BlockScanner().Scan(data, std::size_t(stream.size()), marks);
    if (level == 0 || marks.empty() || marks.back().kind != StreamMark::Kind::End)
        throw std::runtime_error("not one whole stream");
    // The last mark is the stream's end, so inserting before it places the block after all the
    // others.
    if (index == kAfterTheLast) index = marks.size() - 1;
    if (index >= marks.size()) throw std::runtime_error("no such block");
    SplicedStream spliced;
    BitWriter out;
    // The header is kept, so the inserted block will be decoded at this stream's level, whatever
    // level it was crafted for.
    out.PutBits(data, 0, kHeaderBits);
    std::uint32_t combined = 0;
    const auto put = [&](const unsigned char* bytes, int offset, std::int64_t bits,
                         std::uint32_t crc, const std::string& output) {
        out.PutBits(bytes, offset, bits);
        // The combination depends on order, so blocks must be put in the order they have in the
        // stream.
        combined = CombineCrc(combined, crc);
        spliced.content += QByteArray::fromStdString(output);
    };
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (i == index) put(block.bytes.data(), 0, block.bits, block.crc, block.output);
        if (i + 1 == marks.size()) break;
        // A block reaches to the next mark and may begin inside a byte: bit 83 is byte 10, offset
        // 3.
        const std::int64_t at = marks[i].bit, bits = marks[i + 1].bit - at;
        const auto crc = std::uint32_t(ReadBits(data, at + kMagicBits, 32));
        const DecodedBlock decoded = LibBz2Block(data + at / 8, int(at % 8), bits, level, crc);
        // The block magic can also turn up by chance in compressed data; a range cut there does
        // not decode, which exposes the false mark.
        if (!decoded.valid) throw std::runtime_error("a mark inside a block");
        put(data + at / 8, int(at % 8), bits, crc, decoded.output);
    }
    out.Put(kEndMagic, kMagicBits);
    out.Put(combined, 32);
    const std::vector<unsigned char> bytes = out.Take();
    spliced.stream =
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return spliced;
}

}  // namespace valdmoor::test
