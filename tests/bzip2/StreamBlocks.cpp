/*
 * Cuts a stream into block ranges by trial decoding and decodes such a range with either decoder.
 * A block can begin at any bit, so both range functions pass the byte holding its first bit and an
 * offset of 0 to 7, with the CRC read from the 32 bits after the magic.
 */
#include "StreamBlocks.h"

#include <stdexcept>

#include "bzip2/Bzip2Bits.h"
#include "engine/decode/BlockScanner.h"

namespace valdmoor::test {

DecodedBlock LibBz2Range(const QByteArray& stream, Range range, int level) {
    // Bit 83, say, is byte 10, offset 3.
    const unsigned char* data = Data(stream) + range.start / 8;
    const int offset = int(range.start % 8);
    const std::uint32_t crc = std::uint32_t(ReadBits(data, offset + kMagicBits, 32));
    return LibBz2Block(data, offset, range.end - range.start, level, crc);
}

DecodedBlock OwnRange(const QByteArray& stream, Range range, int level, std::size_t piece) {
    const unsigned char* data = Data(stream) + range.start / 8;
    const int offset = int(range.start % 8);
    const std::uint32_t crc = std::uint32_t(ReadBits(data, offset + kMagicBits, 32));
    return OwnBlock(data, offset, range.end - range.start, level, crc, piece);
}

std::vector<Range> BlocksOf(const QByteArray& stream) {
    std::vector<StreamMark> marks;
    BlockScanner().Scan(Data(stream), std::size_t(stream.size()), marks);
    const int level = HeaderLevel(Data(stream), std::size_t(stream.size()));
    std::vector<Range> blocks;
    std::size_t from = 0;
    while (from < marks.size() && marks[from].kind == StreamMark::Kind::Block) {
        std::size_t to = from + 1;
        for (; to < marks.size(); ++to)
            if (LibBz2Range(stream, {marks[from].bit, marks[to].bit}, level).valid) break;
        // The last mark has none after it to end at, so a stream whose final block lacks a closing
        // mark throws here.
        if (to == marks.size()) throw std::runtime_error("a block libbz2 does not take");
        blocks.push_back({marks[from].bit, marks[to].bit});
        from = to;
    }
    return blocks;
}

}  // namespace valdmoor::test
