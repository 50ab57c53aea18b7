// Blocks written here, symbol by symbol, to sit on each structural limit libbz2 checks and on
// the forms BlockDecoder leaves to it: the verdicts of both on the same range, and equal bytes
// where both take it. Each block's CRC is that of libbz2's output, so only the structure
// decides.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BlockReference.h"
#include "common/Bzip2Crc.h"
#include "engine/Bzip2Bits.h"

namespace valdmoor::test {
namespace {

constexpr int kRunA = 0, kRunB = 1;

struct Craft {
    std::string used = "abc";     // byte values in use
    std::string last = "cabbac";  // the transform's last column
    std::uint32_t origin = 2;
    int level = 9;
    bool randomised = false;
    int groups = 2;
    std::vector<int> symbols;  // when not empty, written instead of those of last (EOB included)
    int selectors = -1;        // -1: as many as the symbols need
    int selector = 0;          // every selector's move-to-front value...
    int badSelectorAt = -1;    // ...but this one's, which names no table
    std::vector<std::vector<int>> lengths;  // per table; otherwise a complete code
    std::int64_t extraBits = 0;             // zero bits after the block; negative: cut
    const char* crcOf = nullptr;            // the CRC of these bytes instead of libbz2's output
};

// A complete code: lengths m and m + 1 only.
std::vector<int> FlatLengths(int alphabet) {
    int m = 0;
    while ((2 << m) <= alphabet) ++m;
    const int shorter = (2 << m) - alphabet;
    std::vector<int> lengths(std::size_t(alphabet), m + 1);
    std::fill(lengths.begin(), lengths.begin() + shorter, m);
    return lengths;
}

// The move-to-front symbols of last, zero runs in base two, then the end of the block.
std::vector<int> SymbolsOf(const Craft& craft) {
    std::string front = craft.used;
    std::vector<int> symbols;
    std::uint32_t run = 0;
    const auto flush = [&] {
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

std::vector<unsigned char> Write(const Craft& craft, std::uint32_t crc, std::int64_t& bits) {
    BitWriter out;
    out.Put(kBlockMagic, kMagicBits);
    out.Put(crc, 32);
    out.Put(craft.randomised ? 1 : 0, 1);
    out.Put(craft.origin, 24);
    bool in[256] = {};
    for (const char c : craft.used) in[static_cast<unsigned char>(c)] = true;
    std::uint32_t ranges = 0;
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
        const std::size_t t = i / 50 < tableOf.size() ? std::size_t(tableOf[i / 50]) : 0;
        if (t >= codes.size()) break;
        const auto s = std::size_t(symbols[i]);
        out.Put(codes[t][s], lengths[t][s]);
    }
    bits = out.BitCount() + craft.extraBits;
    if (craft.extraBits > 0) out.Put(0, int(craft.extraBits));
    return out.Take();
}

struct Verdicts {
    DecodedBlock lib;
    DecodedBlock own;
};

Verdicts Decode(const Craft& craft) {
    std::int64_t bits = 0;
    // libbz2 writes a block's bytes before it compares its CRC: they give the CRC to store.
    std::vector<unsigned char> block = Write(craft, 0, bits);
    const DecodedBlock first = LibBz2Block(block.data(), 0, bits, craft.level, 0);
    const std::string output = craft.crcOf ? std::string(craft.crcOf) : first.output;
    const std::uint32_t crc = Bzip2BlockCrc(
        std::span(reinterpret_cast<const std::uint8_t*>(output.data()), output.size()));
    block = Write(craft, crc, bits);
    return {LibBz2Block(block.data(), 0, bits, craft.level, crc),
            OwnBlock(block.data(), 0, bits, craft.level, crc)};
}

std::string Letters(int count) {
    std::string letters;
    for (int i = 0; i < count; ++i) letters += char('a' + i);
    return letters;
}

std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += char(b);
    return bytes;
}

std::vector<int> LongestLengths(int alphabet) {  // 1, 2, ..., alphabet - 1, alphabet - 1
    std::vector<int> lengths;
    for (int i = 1; i < alphabet; ++i) lengths.push_back(i);
    lengths.push_back(alphabet - 1);
    return lengths;
}

struct Case {
    const char* name;
    Craft craft;
    bool lib;  // libbz2 takes it
    bool own;  // and so does BlockDecoder
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const auto add = [&](const char* name, bool lib, bool own,
                         const std::function<void(Craft&)>& change) {
        Craft craft;
        change(craft);
        cases.push_back({name, craft, lib, own});
    };
    add("a plain block", true, true, [](Craft&) {});
    add("every byte value, far down the list", true, true, [](Craft& c) {
        c.used = AllBytes();
        c.last = AllBytes();
        std::reverse(c.last.begin(), c.last.end());
        c.origin = 7;
    });
    add("codes of 20 bits", true, true, [](Craft& c) {
        c.used = Letters(19);
        c.last = Letters(19);
        c.last += "spqsrs";
        c.lengths = {LongestLengths(21), LongestLengths(21)};
    });
    add("one table", false, false, [](Craft& c) { c.groups = 1; });
    add("six tables", true, true, [](Craft& c) { c.groups = 6; });
    add("seven tables", false, false, [](Craft& c) { c.groups = 7; });
    add("no byte in use", false, false, [](Craft& c) {
        c.used = "";
        c.symbols = {1};
    });
    add("no selector", false, false, [](Craft& c) { c.selectors = 0; });
    add("fewer selectors than groups", false, false, [](Craft& c) {
        c.last.clear();
        for (int i = 0; i < 40; ++i) c.last += "abc";  // 120 symbols: three groups
        c.selectors = 2;
    });
    add("a selector past the tables", false, false, [](Craft& c) { c.badSelectorAt = 0; });
    add("the most selectors kept", true, true, [](Craft& c) { c.selectors = 18002; });
    add("selectors past the most, ignored", true, true, [](Craft& c) { c.selectors = 18003; });
    add("the most selectors the field holds", true, true, [](Craft& c) { c.selectors = 32767; });
    add("an ignored selector past the tables", false, false, [](Craft& c) {
        c.selectors = 18010;
        c.badSelectorAt = 18005;
    });
    add("code length 0", false, false, [](Craft& c) { c.lengths = {{0, 2, 2, 3, 3}}; });
    add("code length 21", false, false, [](Craft& c) {
        c.used = Letters(19);
        std::vector<int> lengths = LongestLengths(21);
        lengths.back() = 21;
        c.lengths = {lengths};
    });
    add("an incomplete code a group uses", true, false, [](Craft& c) {
        c.lengths = {{2, 2, 3, 3, 4}};
    });
    add("an incomplete code no group uses", true, true, [](Craft& c) {
        c.lengths = {FlatLengths(5), {2, 2, 3, 3, 4}};
    });
    add("randomised", true, false, [](Craft& c) { c.randomised = true; });
    add("origin on the last byte", true, true, [](Craft& c) { c.origin = 5; });
    add("origin past the last byte", false, false, [](Craft& c) { c.origin = 6; });
    add("origin past the block size", false, false, [](Craft& c) { c.origin = 900011; });
    add("three in a row at the end", true, true, [](Craft& c) {
        c.used.resize(1);  // "a"
        c.last = std::string(3, 'a');
        c.origin = 0;
    });
    add("four in a row at the end, without their count", false, false, [](Craft& c) {
        c.used.resize(1);  // "a"
        c.last = std::string(4, 'a');
        c.origin = 0;
        c.crcOf = "aaaa";  // libbz2 makes up a count from the walk's next byte
    });
    add("four in a row and their count", true, true, [](Craft& c) {
        c.used.resize(1);  // "a"
        c.last = std::string(5, 'a');
        c.origin = 0;
    });
    add("a full block of level 1", true, true, [](Craft& c) {
        c.used.resize(1);  // "a"
        c.last = std::string(100'000, 'a');
        c.origin = 0;
        c.level = 1;
    });
    add("one symbol past a full block", false, false, [](Craft& c) {
        c.used = "ab";
        c.last = std::string(100'000, 'a');
        c.last += 'b';
        c.origin = 0;
        c.level = 1;
    });
    add("a run past a full block", false, false, [](Craft& c) {
        c.used = "ab";
        c.last = std::string(100'001, 'a');
        c.last[0] = 'b';
        c.origin = 0;
        c.level = 1;
    });
    add("twenty run symbols", false, false, [](Craft& c) {
        c.symbols = std::vector<int>(20, kRunA);
        c.symbols.push_back(4);
    });
    add("twenty-one run symbols", false, false, [](Craft& c) {
        c.symbols = std::vector<int>(21, kRunB);
        c.symbols.push_back(4);
    });
    add("no symbol before the end", false, false, [](Craft& c) { c.symbols = {4}; });
    add("a bit more than the block", false, false, [](Craft& c) { c.extraBits = 1; });
    add("a byte more than the block", false, false, [](Craft& c) { c.extraBits = 8; });
    add("a bit less than the block", false, false, [](Craft& c) { c.extraBits = -1; });
    // Last columns whose walk is not one cycle, as no encoder writes them: libbz2 goes round the
    // cycle the origin is on, and so must the decoder. In "abba" from position 1 a cycle of
    // three in four bytes, in "abab" from 1 a cycle of two.
    add("a cycle shorter than the block", true, true, [](Craft& c) {
        c.used = "ab";
        c.last = "abba";
        c.origin = 1;
    });
    add("cycles that divide the block", true, true, [](Craft& c) {
        c.used = "ab";
        c.last = "abab";
        c.origin = 1;
    });
    return cases;
}

TEST(BlockDecoderLimits, RefusesWhatLibbz2RefusesAndGivesItsBytesOtherwise) {
    for (const Case& c : Cases()) {
        const Verdicts verdicts = Decode(c.craft);
        EXPECT_EQ(verdicts.lib.valid, c.lib) << c.name;
        EXPECT_EQ(verdicts.own.valid, c.own) << c.name;
        if (verdicts.own.valid) {
            EXPECT_TRUE(verdicts.lib.valid) << c.name;
            EXPECT_EQ(verdicts.own.output, verdicts.lib.output) << c.name;
        }
    }
}

}  // namespace
}  // namespace valdmoor::test
