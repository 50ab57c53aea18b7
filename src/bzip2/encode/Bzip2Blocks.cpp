/*
 * Joins separately compressed blocks bit by bit into one bzip2 stream, folding each block's CRC
 * into the combined one in the order of the Add() calls.
 */
#include "bzip2/encode/Bzip2Blocks.h"

namespace valdmoor {

Bzip2StreamWriter::Bzip2StreamWriter() {
    bits_.Put(0x425A6839, kHeaderBits);  // "BZh9"
}

void Bzip2StreamWriter::Add(const CompressedBlock& block) {
    combinedCrc_ = CombineCrc(combinedCrc_, block.crc);
    bits_.PutBits(block.bits.data(), 0, static_cast<std::int64_t>(block.bitCount));
}

void Bzip2StreamWriter::Finish() {
    bits_.Put(kEndMagic, kMagicBits);
    bits_.Put(combinedCrc_, 32);
    const int partial = static_cast<int>(bits_.BitCount() % 8);
    // Padding to a whole byte lets TakePending() hand out the stream's last bits.
    if (partial > 0) bits_.Put(0, 8 - partial);
}

std::vector<std::uint8_t> Bzip2StreamWriter::TakePending() {
    return bits_.TakeWholeBytes();
}

}  // namespace valdmoor
