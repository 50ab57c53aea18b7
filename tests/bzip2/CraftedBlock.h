#pragma once
// bzip2 blocks written symbol by symbol, for the tests of what the block decoder takes and
// leaves to libbz2 (forms no encoder writes: incomplete codes, randomised blocks, cut or padded
// ranges), and streams with such a block put among the blocks of a real one.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace valdmoor::test {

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
std::vector<int> FlatLengths(int alphabet);

struct CraftedBlock {
    std::vector<unsigned char> bytes;  // the block from bit 0 on
    std::int64_t bits;
    std::string output;  // what libbz2 makes of it
    std::uint32_t crc;   // stored in it: that of output (or of craft.crcOf)
};
CraftedBlock MakeBlock(const Craft& craft);

// A block that libbz2 takes and BlockDecoder leaves to it: a code that is not complete, used.
CraftedBlock IncompleteCodeBlock();

// A whole stream (its blocks of one level, as a compressor wrote it) with block put before its
// index-th block (kAfterTheLast: after its last), and the combined CRC made again.
constexpr std::size_t kAfterTheLast = std::size_t(-1);
struct SplicedStream {
    QByteArray stream;
    QByteArray content;
};
SplicedStream WithBlockAt(const QByteArray& stream, std::size_t index, const CraftedBlock& block);

}  // namespace valdmoor::test
