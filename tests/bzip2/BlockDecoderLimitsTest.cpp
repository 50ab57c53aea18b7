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
#include "CraftedBlock.h"

namespace valdmoor::test {
namespace {

// The results of both decoders for one crafted range: lib is the reference, own is BlockDecoder.
struct Verdicts {
    DecodedBlock lib;
    DecodedBlock own;
};

// Both decoders get the same bytes, start bit, length, level and CRC, so a difference in verdict
// can only come from the decoders.
Verdicts Decode(const Craft& craft) {
    const CraftedBlock block = MakeBlock(craft);
    return {LibBz2Block(block.bytes.data(), 0, block.bits, craft.level, block.crc),
            OwnBlock(block.bytes.data(), 0, block.bits, craft.level, block.crc)};
}

std::string Letters(int count) {
    std::string letters;
    for (int i = 0; i < count; ++i) letters += char('a' + i);
    return letters;
}

// The counter is an int, since a char could not reach 256 and the loop would not end. The string
// starts with a zero byte, so it must not pass through a C string.
std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += char(b);
    return bytes;
}

// The last length is given twice to make the code complete: 1/2 + 1/4 + ... + 1/2^20 leaves 1/2^20
// free, which the second code of 20 bits fills when alphabet is 21.
std::vector<int> LongestLengths(int alphabet) {  // 1, 2, ..., alphabet - 1, alphabet - 1
    std::vector<int> lengths;
    for (int i = 1; i < alphabet; ++i) lengths.push_back(i);
    lengths.push_back(alphabet - 1);
    return lengths;
}

// In the table, own is true only where lib is. Lib true with own false marks a form BlockDecoder
// leaves to libbz2.
struct Case {
    const char* name;
    Craft craft;
    bool lib;  // libbz2 takes it
    bool own;  // and so does BlockDecoder
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Each case starts from a fresh default Craft, so it differs from the plain block only in what
    // its change sets.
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
        // Going down from 255, each byte stands at the very end of the move-to-front list when its
        // turn comes, so every lookup is at position 255.
        std::reverse(c.last.begin(), c.last.end());
        c.origin = 7;
    });
    add("codes of 20 bits", true, true, [](Craft& c) {
        c.used = Letters(19);
        // 19 letters and the two extra symbols make an alphabet of 21. The first s is at list
        // position 18 and so is symbol 19, which has a code of 20 bits, like the end symbol 20.
        c.last = Letters(19);
        c.last += "spqsrs";
        c.lengths = {LongestLengths(21), LongestLengths(21)};
    });
    add("one table", false, false, [](Craft& c) { c.groups = 1; });
    add("six tables", true, true, [](Craft& c) { c.groups = 6; });
    add("seven tables", false, false, [](Craft& c) { c.groups = 7; });
    add("no byte in use", false, false, [](Craft& c) {
        c.used = "";
        // With no byte in use the end symbol is 1, so this block holds the end and nothing else.
        c.symbols = {1};
    });
    add("no selector", false, false, [](Craft& c) { c.selectors = 0; });
    add("fewer selectors than groups", false, false, [](Craft& c) {
        c.last.clear();
        for (int i = 0; i < 40; ++i) c.last += "abc";  // 120 symbols: three groups
        // With the end symbol that is 121 symbols in groups of 50, and two selectors cover only
        // 100.
        c.selectors = 2;
    });
    add("a selector past the tables", false, false, [](Craft& c) { c.badSelectorAt = 0; });
    // 18,002 is 900,000 / 50 + 2. Selectors beyond that are read and dropped, up to the 32,767
    // that a field of 15 bits can hold.
    add("the most selectors kept", true, true, [](Craft& c) { c.selectors = 18002; });
    add("selectors past the most, ignored", true, true, [](Craft& c) { c.selectors = 18003; });
    add("the most selectors the field holds", true, true, [](Craft& c) { c.selectors = 32767; });
    add("an ignored selector past the tables", false, false, [](Craft& c) {
        c.selectors = 18010;
        // This selector is among the dropped ones, yet it is still read and must name a table that
        // exists.
        c.badSelectorAt = 18005;
    });
    add("code length 0", false, false, [](Craft& c) { c.lengths = {{0, 2, 2, 3, 3}}; });
    add("code length 21", false, false, [](Craft& c) {
        c.used = Letters(19);
        std::vector<int> lengths = LongestLengths(21);
        // Only the last length changes, from 20 to 21, one past the longest allowed.
        lengths.back() = 21;
        c.lengths = {lengths};
    });
    add("an incomplete code a group uses", true, false, [](Craft& c) {
        // 1/4 + 1/4 + 1/8 + 1/8 + 1/16 is 13/16, so some bit patterns stand for no symbol. The
        // block itself uses none of them, which is why libbz2 takes it.
        c.lengths = {{2, 2, 3, 3, 4}};
    });
    add("an incomplete code no group uses", true, true, [](Craft& c) {
        // The same incomplete lengths sit in the second table here, and BlockDecoder takes the
        // block: it minds such a table only when a group uses it.
        c.lengths = {FlatLengths(5), {2, 2, 3, 3, 4}};
    });
    add("randomised", true, false, [](Craft& c) { c.randomised = true; });
    // The default last column has six bytes, at positions 0 to 5.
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
        // A decoder that read the absent count as zero would give these four bytes and match this
        // CRC, so the block tells whether the count is really asked for.
        c.crcOf = "aaaa";  // libbz2 makes up a count from the walk's next byte
    });
    add("four in a row and their count", true, true, [](Craft& c) {
        c.used.resize(1);  // "a"
        // The fifth a is the count, 97, so the output is 4 + 97 = 101 letters.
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
        // The b takes one place and the run of 100,000 after it ends one past the limit, so here a
        // run crosses it and not a single symbol as above.
        c.last[0] = 'b';
        c.origin = 0;
        c.level = 1;
    });
    add("twenty run symbols", false, false, [](Craft& c) {
        // Twenty of kRunA spell a run of 2^20 - 1 = 1,048,575, more than a block of any level
        // holds. The 4 pushed after them is the end symbol for three letters in use.
        c.symbols = std::vector<int>(20, kRunA);
        c.symbols.push_back(4);
    });
    add("twenty-one run symbols", false, false, [](Craft& c) {
        // Twenty-one of kRunB spell 2 x (2^21 - 1) = 4,194,302.
        c.symbols = std::vector<int>(21, kRunB);
        c.symbols.push_back(4);
    });
    add("no symbol before the end", false, false, [](Craft& c) { c.symbols = {4}; });
    // The range has to end exactly where the block does, so one bit either way is refused.
    add("a bit more than the block", false, false, [](Craft& c) { c.extraBits = 1; });
    add("a byte more than the block", false, false, [](Craft& c) { c.extraBits = 8; });
    add("a bit less than the block", false, false, [](Craft& c) { c.extraBits = -1; });
    // Last columns whose walk is not one cycle, as no encoder writes them: libbz2 goes round the
    // cycle the origin is on, and so must the decoder. In "abba" from position 1 a cycle of
    // three in four bytes, in "abab" from 1 a cycle of two.
    add("a cycle shorter than the block", true, true, [](Craft& c) {
        c.used = "ab";
        c.last = "abba";
        // The walk steps from 1 to 3, 3 to 2 and 2 to 1, so it reads positions 3, 2, 1, 3 and
        // gives "abba" without reaching position 0.
        c.origin = 1;
    });
    add("cycles that divide the block", true, true, [](Craft& c) {
        c.used = "ab";
        c.last = "abab";
        // Here it swaps between 1 and 2 and gives "abab", back at its start after four bytes
        // although positions 0 and 3 were not visited.
        c.origin = 1;
    });
    return cases;
}

// Checks the table against both decoders, then that whatever BlockDecoder takes, libbz2 takes with
// equal output. The checks do not stop the loop, so one run names every case that fails.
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
