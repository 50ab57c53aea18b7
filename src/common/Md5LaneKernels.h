#pragma once
// The compression kernels behind Md5Lanes, one per path; internal to Md5Lanes.cpp. Each
// compresses blocks 64-byte blocks from data[lane] into the lanes whose pointer is not null;
// state[word][lane] holds the four MD5 words of every lane.

#include <cstddef>
#include <cstdint>

namespace valdmoor::md5lanes {

constexpr std::size_t kAvx2Lanes = 8;
constexpr std::size_t kAvx512Lanes = 16;
constexpr std::size_t kPortableLanes = 8;

// The added constant of each of the 64 steps, floor(abs(sin(i + 1)) * 2^32).
inline constexpr std::uint32_t kAdd[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The left rotation of the four steps of each group in round r (0..3).
inline constexpr int kRotate[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Which message word step i (0..63) adds.
constexpr int MessageWord(int i) {
    return i < 16 ? i : i < 32 ? (5 * i + 1) % 16 : i < 48 ? (3 * i + 5) % 16 : (7 * i) % 16;
}

// One block into one state (a, b, c, d), plain C++.
void CompressOne(std::uint32_t state[4], const unsigned char* block);

void CompressPortable(std::uint32_t (*state)[16], const unsigned char* const* data,
                      std::size_t blocks);
void CompressAvx2(std::uint32_t (*state)[16], const unsigned char* const* data, std::size_t blocks);
void CompressAvx512(std::uint32_t (*state)[16], const unsigned char* const* data,
                    std::size_t blocks);

}  // namespace valdmoor::md5lanes
