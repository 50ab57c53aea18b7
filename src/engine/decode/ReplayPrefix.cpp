#include "engine/decode/ReplayPrefix.h"

#include <bzlib.h>

#include <array>
#include <vector>

#include "bzip2/Bzip2Crc.h"
#include "core/Assert.h"
#include "engine/decode/BlockScanner.h"

namespace valdmoor {

namespace {

std::uint32_t Step(std::uint32_t crc, unsigned char byte) {
    return (crc << 8) ^ Bzip2CrcTable()[(crc >> 24) ^ byte];
}

// The register before four zero bytes that gives after: each step's low byte names the table
// entry it used, since the entries' low bytes are all different.
std::uint32_t BeforeFourZeros(std::uint32_t after) {
    static const std::array<unsigned char, 256> kByLowByte = [] {
        std::array<unsigned char, 256> index{};
        for (unsigned i = 0; i < 256; ++i)
            index[Bzip2CrcTable()[i] & 0xFF] = static_cast<unsigned char>(i);
        return index;
    }();
    for (int k = 0; k < 4; ++k) {
        const unsigned top = kByLowByte[after & 0xFF];
        after = ((after ^ Bzip2CrcTable()[top]) >> 8) | (std::uint32_t(top) << 24);
    }
    return after;
}

// filler bytes, then four bytes that bring the CRC of the whole to crc.
std::vector<unsigned char> ContentWithCrc(std::size_t filler, std::uint32_t crc) {
    std::vector<unsigned char> content;
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < filler; ++i) {
        content.push_back(static_cast<unsigned char>('a' + i % 23));
        reg = Step(reg, content.back());
    }
    // Four bytes x from register r end in S(r ^ x), S being four zero steps.
    const std::uint32_t x = BeforeFourZeros(~crc) ^ reg;
    for (int shift = 24; shift >= 0; shift -= 8) content.push_back((x >> shift) & 0xFF);
    return content;
}

}  // namespace

ReplayStart MakeReplayStart(int level, int phase, std::uint32_t combined) {
    for (std::size_t filler = 0;; ++filler) {
        VALDMOOR_ASSERT(filler < 4096);
        std::vector<unsigned char> content = ContentWithCrc(filler, combined);
        std::vector<char> packed(content.size() * 2 + 600);
        unsigned packedLength = unsigned(packed.size());
        VALDMOOR_ASSERT(BZ2_bzBuffToBuffCompress(packed.data(), &packedLength,
                                                 reinterpret_cast<char*>(content.data()),
                                                 unsigned(content.size()), 1, 0, 0) == BZ_OK);
        std::vector<StreamMark> marks;
        BlockScanner().Scan(reinterpret_cast<const unsigned char*>(packed.data()), packedLength,
                            marks);
        // The block runs from the header to the first end mark (one may also occur by chance
        // inside it: then that filler is passed over).
        if (marks.size() != 2 || marks[0].bit != kHeaderBits) continue;
        const std::int64_t blockBits = marks[1].bit - kHeaderBits;
        if (blockBits % 8 != phase) continue;
        ReplayStart start;
        start.bits.Put(std::uint64_t('B') << 16 | std::uint64_t('Z') << 8 | 'h', 24);
        start.bits.Put(std::uint64_t('0' + level), 8);
        start.bits.PutBits(reinterpret_cast<const unsigned char*>(packed.data()), kHeaderBits,
                           blockBits);
        start.output = content.size();
        return start;
    }
}

}  // namespace valdmoor
