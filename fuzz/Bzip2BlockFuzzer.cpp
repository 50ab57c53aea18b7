// Any bytes as one bzip2 block's range: the first byte picks the level, the second the range's
// bit offset in its first byte, how many bits of its last byte it leaves out, and whether the
// block's stored CRC is first replaced by that of libbz2's output (so that a change to the
// structure is judged by the structure, not refused by the CRC); the rest are the range's bytes.
// A block BlockDecoder takes, libbz2 takes, with the same bytes. A block libbz2 takes,
// BlockDecoder takes too unless it is randomised or a group uses an incomplete code: a form no
// encoder writes, which BlockDecoder refuses on purpose (the fuzzer reaches it with a stored CRC
// that matches, too, by solving the comparison), and which it says it refused.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "BlockReference.h"
#include "FuzzCheck.h"
#include "bzip2/Bzip2Bits.h"
#include "bzip2/Bzip2Crc.h"

namespace {

using namespace valdmoor;

void PutBits(std::vector<unsigned char>& bytes, std::int64_t position, std::uint32_t value) {
    for (int i = 0; i < 32; ++i, ++position) {
        const auto mask = static_cast<unsigned char>(0x80 >> (position % 8));
        unsigned char& byte = bytes[std::size_t(position / 8)];
        byte = (value >> (31 - i)) & 1 ? byte | mask : byte & ~mask;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > 200'000) return 0;
    const int level = 1 + data[0] % 9;
    const int offset = data[1] & 7;
    const int unused = (data[1] >> 3) & 7;
    const bool ownCrc = (data[1] & 0x40) != 0;
    std::vector<unsigned char> bytes(data + 2, data + size);
    const std::int64_t bits = std::int64_t(bytes.size()) * 8 - offset - unused;
    if (bits < 1) return 0;
    const bool header = bits >= kMagicBits + 33;
    auto crc = header ? std::uint32_t(ReadBits(bytes.data(), offset + kMagicBits, 32)) : 0;
    test::DecodedBlock lib = test::LibBz2Block(bytes.data(), offset, bits, level, crc);
    if (ownCrc && header && !lib.valid) {
        crc = Bzip2BlockCrc(
            std::span(reinterpret_cast<const std::uint8_t*>(lib.output.data()), lib.output.size()));
        PutBits(bytes, offset + kMagicBits, crc);
        lib = test::LibBz2Block(bytes.data(), offset, bits, level, crc);
    }
    const bool randomised = header && ReadBits(bytes.data(), offset + kMagicBits + 32, 1) == 1;

    const test::DecodedBlock own = test::OwnBlock(bytes.data(), offset, bits, level, crc);
    fuzz::Require(!own.valid || lib.valid, "a block libbz2 refuses is refused");
    fuzz::Require(!own.valid || own.output == lib.output, "a block taken gives libbz2's bytes");
    fuzz::Require(own.valid || !lib.valid || randomised || own.incompleteCode,
                  "a block libbz2 takes is taken");
    return 0;
}
