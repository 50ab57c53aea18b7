/*
 * Turns a bit range holding one bzip2 block into output bytes and a verdict, through libbz2 or
 * through BlockDecoder. The two paths treat failure differently: the libbz2 one keeps the bytes
 * written before an error, which MakeBlock in CraftedBlock.cpp needs for its CRC, while the
 * BlockDecoder one leaves the output empty.
 */
#include "BlockReference.h"

#include <bzlib.h>

#include <vector>

#include "bzip2/Bzip2Bits.h"
#include "bzip2/decode/BlockDecoder.h"

namespace valdmoor::test {

DecodedBlock LibBz2Block(const unsigned char* data, int offset, std::int64_t bits, int level,
                         std::uint32_t crc) {
    BitWriter writer;
    writer.Put(std::uint64_t('B') << 16 | std::uint64_t('Z') << 8 | 'h', 24);
    writer.Put(std::uint64_t('0' + level), 8);
    writer.PutBits(data, offset, bits);
    writer.Put(kEndMagic, kMagicBits);
    // The stream's CRC folds each block's into a rotated zero, so with a single block the two are
    // equal and one value serves both.
    writer.Put(crc, 32);
    std::vector<unsigned char> input = writer.Take();

    DecodedBlock block;
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return block;
    stream.next_in = reinterpret_cast<char*>(input.data());
    stream.avail_in = unsigned(input.size());
    std::vector<char> window(1 << 20);
    for (;;) {
        stream.next_out = window.data();
        stream.avail_out = unsigned(window.size());
        const int result = BZ2_bzDecompress(&stream);
        block.output.append(window.data(), window.size() - stream.avail_out);
        if (result == BZ_STREAM_END) {
            block.valid = stream.avail_in == 0;
            break;
        }
        // Input used up with room left in the window means the range ended too soon. libbz2 can go
        // on answering BZ_OK without progress, so the loop would never end without this test.
        if (result != BZ_OK || (stream.avail_in == 0 && stream.avail_out > 0)) break;
    }
    BZ2_bzDecompressEnd(&stream);
    return block;
}

DecodedBlock OwnBlock(const unsigned char* data, int offset, std::int64_t bits, int level,
                      std::uint32_t crc, std::size_t piece) {
    BlockDecoder decoder;
    return OwnBlockWith(decoder, data, offset, bits, level, crc, piece);
}

DecodedBlock OwnBlockWith(BlockDecoder& decoder, const unsigned char* data, int offset,
                          std::int64_t bits, int level, std::uint32_t crc, std::size_t piece) {
    DecodedBlock block;
    if (!decoder.Load(data, offset, bits, level, crc)) return block;
    std::vector<char> window(piece);
    while (const std::size_t n = decoder.Read(window.data(), window.size()))
        block.output.append(window.data(), n);
    block.valid = decoder.Valid();
    if (!block.valid) block.output.clear();
    return block;
}

}  // namespace valdmoor::test
