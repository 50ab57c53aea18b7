#pragma once
// Decodes one bzip2 block on its own, straight from its bits: the range from the block's magic
// up to the next mark. Load reads the block's tables and symbols and prepares the inverse
// Burrows-Wheeler transform; Read then walks it, undoing the run-length stage and taking the
// CRC as it goes, so output of any size comes out piece by piece into the caller's buffer and
// can be walked again from the start (Rewind) without decoding the symbols once more.
//
// The verdict is libbz2's or stricter: a range is valid only when it is exactly one whole block
// (every bit used, nothing beyond), every structural check libbz2 makes holds, and the output's
// CRC equals the one stored in the block and the one given. Forms libbz2 takes but no encoder
// writes (randomised blocks, incomplete Huffman codes) are refused, so a caller that falls back
// to libbz2 on refusal gets exactly libbz2's bytes for every range this decoder takes.
//
// One thread at a time; the decoder owns its tables (4 bytes per symbol of the level's block
// size: 3.6 MB at level 9) and only reads the caller's bits during Load.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bzip2/BlockLimits.h"
#include "bzip2/decode/HuffmanTable.h"

namespace valdmoor {

class BlockDecoder {
  public:
    // data holds the block from bit offset (0..7) on, bits long; level is the stream's block
    // size digit (1..9), crc the block's expected CRC. False when the range is refused; the
    // output can then not be read.
    bool Load(const unsigned char* data, int offset, std::int64_t bits, int level,
              std::uint32_t crc);
    // The same for a block that starts the range but may end before it (a stream's blocks one
    // after the other); Length tells where it ended.
    bool LoadFirst(const unsigned char* data, int offset, std::int64_t bits, int level,
                   std::uint32_t crc);
    // After a Load that succeeded: the bits the block took.
    std::int64_t Length() const { return length_; }

    // Starts the output again from its first byte (Load does this too).
    void Rewind();
    // Writes up to capacity bytes of output to out; 0 once every byte was written.
    std::size_t Read(char* out, std::size_t capacity);
    // Once Read has returned 0: the run-length stage ended cleanly and the CRC matches.
    bool Valid() const;
    // After a Load that was refused: a group used a Huffman code that does not fill its code
    // space, a form no encoder writes, which libbz2 takes while no unassigned code comes up.
    bool RefusedIncompleteCode() const { return refusedIncomplete_; }

  private:
    // The stored bits, read most significant first; zero bits past their end.
    class Bits;

    bool LoadRange(const unsigned char* data, int offset, std::int64_t bits, int level,
                   std::uint32_t crc, bool whole);
    bool ReadHeader(Bits& bits, int level);
    bool ReadMapping(Bits& bits);
    bool ReadSelectors(Bits& bits);
    bool ReadCodes(Bits& bits);
    bool ReadSymbols(Bits& bits, std::int64_t end);
    void BuildWalk();

    // From the tables.
    std::uint32_t storedCrc_ = 0;
    std::uint32_t expectedCrc_ = 0;
    std::uint32_t origin_ = 0;
    int used_ = 0;  // byte values in use
    std::array<std::uint8_t, 256> byteOf_{};
    int groups_ = 0;
    int selectors_ = 0;
    std::array<std::uint8_t, kMaxSelectors> selector_{};
    std::array<bool, kMaxTables> complete_{};
    bool refusedIncomplete_ = false;
    std::array<HuffmanTable, kMaxTables> tables_{};

    // The block: first each position's byte, then, in the upper 24 bits, the position that
    // follows it in the output. One walk through it, fused with the run-length stage, and no
    // second table beside it: 4 bytes per symbol, so that with every core decoding the caches
    // hold as much of each core's block as they can.
    std::unique_ptr<std::uint32_t[]> walk_;
    std::uint32_t capacity_ = 0;
    std::uint32_t symbols_ = 0;
    std::int64_t length_ = 0;
    std::array<std::uint32_t, 256> counts_{};
    bool loaded_ = false;

    // The run-length stage's state.
    std::uint32_t at_ = 0;  // the walk's next position
    std::uint32_t left_ = 0;
    int last_ = -1;              // the byte before, or -1 after a run's count
    int equal_ = 0;              // how many times last_ came in a row
    std::uint32_t pending_ = 0;  // copies of runByte_ still to write
    char runByte_ = 0;
    std::uint32_t crcRegister_ = 0;
};

}  // namespace valdmoor
