/*
 * Computes the block checksum of bzip2, a CRC-32 that takes the most significant bit first. The
 * tables are built at compile time; Bzip2CrcUpdate uses all eight for long data and the first
 * alone for the tail. It takes and returns the raw register, so data can be fed in pieces, while
 * Bzip2BlockCrc adds the all-ones start and the final complement.
 */
#include "bzip2/Bzip2Crc.h"

namespace valdmoor {
namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;

// tables[k][b]: what byte b contributes when k more bytes follow it, so that eight bytes are
// folded in with eight independent lookups instead of eight dependent ones.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables tables{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ kPolynomial : crc << 1;
        tables[0][b] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (std::uint32_t b = 0; b < 256; ++b) {
            const std::uint32_t previous = tables[k - 1][b];
            // Pushes one more zero byte through the register: tables[0][1] is 0x04C11DB7, so
            // tables[1][1] is 0xC11DB700 ^ tables[0][4] = 0xD219C1DC.
            tables[k][b] = (previous << 8) ^ tables[0][previous >> 24];
        }
    return tables;
}

constexpr Tables kTables = MakeTables();

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

}  // namespace

const std::array<std::uint32_t, 256>& Bzip2CrcTable() {
    return kTables[0];
}

std::uint32_t Bzip2BlockCrc(std::span<const std::uint8_t> data) {
    return ~Bzip2CrcUpdate(0xFFFFFFFFu, data);
}

std::uint32_t Bzip2CrcUpdate(std::uint32_t reg, std::span<const std::uint8_t> data) {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    std::uint32_t crc = reg;
    for (; left >= 8; left -= 8, p += 8) {
        // The 32-bit register overlaps only the first four bytes. The first of the eight has seven
        // behind it, hence kTables[7].
        const std::uint32_t high = crc ^ BigEndian32(p);
        const std::uint32_t low = BigEndian32(p + 4);
        crc = kTables[7][high >> 24] ^ kTables[6][(high >> 16) & 0xFF] ^
              kTables[5][(high >> 8) & 0xFF] ^ kTables[4][high & 0xFF] ^ kTables[3][low >> 24] ^
              kTables[2][(low >> 16) & 0xFF] ^ kTables[1][(low >> 8) & 0xFF] ^
              kTables[0][low & 0xFF];
    }
    for (; left > 0; --left, ++p) crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ *p];
    return crc;
}

}  // namespace valdmoor
