#include "common/Md5Lanes.h"

#include <cstring>

#include "common/Md5LaneKernels.h"

namespace valdmoor {

namespace md5lanes {

namespace {

template <int S>
std::uint32_t Rotate(std::uint32_t x) {
    return (x << S) | (x >> (32 - S));
}

std::uint32_t LittleEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// a = b + ((a + f(b, c, d) + k + m) <<< S). Each round's f is written so that the part of it
// that waits on b, the word just computed, is as short as it can be: the rest is summed first.
template <int R, int S>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t m, std::uint32_t k) {
    std::uint32_t t = a + m + k;
    if constexpr (R == 0) t += d ^ (b & (c ^ d));
    if constexpr (R == 1) t = (t + (c & ~d)) + (b & d);  // the two parts never share a bit
    if constexpr (R == 2) t += b ^ (c ^ d);
    if constexpr (R == 3) t += c ^ (b | ~d);
    a = b + Rotate<S>(t);
}

template <int R>
inline void Round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                  const std::uint32_t* m) {
    constexpr int s0 = kRotate[R][0], s1 = kRotate[R][1], s2 = kRotate[R][2], s3 = kRotate[R][3];
    for (int i = 16 * R; i < 16 * R + 16; i += 4) {
        Step<R, s0>(a, b, c, d, m[MessageWord(i)], kAdd[i]);
        Step<R, s1>(d, a, b, c, m[MessageWord(i + 1)], kAdd[i + 1]);
        Step<R, s2>(c, d, a, b, m[MessageWord(i + 2)], kAdd[i + 2]);
        Step<R, s3>(b, c, d, a, m[MessageWord(i + 3)], kAdd[i + 3]);
    }
}

}  // namespace

void CompressOne(std::uint32_t state[4], const unsigned char* block) {
    std::uint32_t m[16];
    for (int j = 0; j < 16; ++j) m[j] = LittleEndian(block + 4 * j);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    Round<0>(a, b, c, d, m);
    Round<1>(a, b, c, d, m);
    Round<2>(a, b, c, d, m);
    Round<3>(a, b, c, d, m);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void CompressPortable(std::uint32_t (*state)[16], const unsigned char* const* data,
                      std::size_t blocks) {
    for (std::size_t lane = 0; lane < kPortableLanes; ++lane) {
        if (data[lane] == nullptr) continue;
        std::uint32_t words[4] = {state[0][lane], state[1][lane], state[2][lane], state[3][lane]};
        for (std::size_t k = 0; k < blocks; ++k) CompressOne(words, data[lane] + 64 * k);
        for (int w = 0; w < 4; ++w) state[w][lane] = words[w];
    }
}

}  // namespace md5lanes

bool Md5LanePathRuns(Md5LanePath path) {
    switch (path) {
        case Md5LanePath::Portable:
            return true;
        case Md5LanePath::Avx2:
#if defined(__x86_64__)
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
        case Md5LanePath::Avx512:
#if defined(__x86_64__)
            return __builtin_cpu_supports("avx512f");
#else
            return false;
#endif
    }
    return false;
}

Md5LanePath FastestMd5LanePath() {
    for (const Md5LanePath path : {Md5LanePath::Avx512, Md5LanePath::Avx2}) {
        if (Md5LanePathRuns(path)) return path;
    }
    return Md5LanePath::Portable;
}

Md5Lanes::Md5Lanes(Md5LanePath path)
    : path_(path),
      count_(path == Md5LanePath::Avx512 ? md5lanes::kAvx512Lanes
             : path == Md5LanePath::Avx2 ? md5lanes::kAvx2Lanes
                                         : md5lanes::kPortableLanes) {
    for (std::size_t lane = 0; lane < kMaxLanes; ++lane) Start(lane);
}

void Md5Lanes::Start(std::size_t lane) {
    state_[0][lane] = 0x67452301;
    state_[1][lane] = 0xefcdab89;
    state_[2][lane] = 0x98badcfe;
    state_[3][lane] = 0x10325476;
}

void Md5Lanes::Compress(const unsigned char* const* data, std::size_t blocks) {
    if (blocks == 0) return;
    // A lane goes no faster alone than beside the others: one message on its own runs scalar,
    // which is about twice as fast as one slot of a vector.
    std::size_t active = 0, only = 0;
    for (std::size_t lane = 0; lane < count_; ++lane) {
        if (data[lane] != nullptr) {
            ++active;
            only = lane;
        }
    }
    if (active == 0) return;
    if (active == 1) {
        std::uint32_t words[4] = {state_[0][only], state_[1][only], state_[2][only],
                                  state_[3][only]};
        for (std::size_t k = 0; k < blocks; ++k)
            md5lanes::CompressOne(words, data[only] + kBlock * k);
        for (int w = 0; w < 4; ++w) state_[w][only] = words[w];
        return;
    }
    switch (path_) {
        case Md5LanePath::Portable:
            md5lanes::CompressPortable(state_, data, blocks);
            break;
        case Md5LanePath::Avx2:
            md5lanes::CompressAvx2(state_, data, blocks);
            break;
        case Md5LanePath::Avx512:
            md5lanes::CompressAvx512(state_, data, blocks);
            break;
    }
}

Digest Md5Lanes::Finish(std::size_t lane, const unsigned char* tail, std::uint64_t length) {
    // The tail, the 0x80 that ends the message, zeros, and the length in bits in the last
    // eight bytes: one block, or two when the tail leaves no room for the length.
    const std::size_t rest = std::size_t(length % kBlock);
    unsigned char pad[2 * kBlock] = {};
    if (rest != 0) std::memcpy(pad, tail, rest);
    pad[rest] = 0x80;
    const std::size_t padded = rest < kBlock - 8 ? kBlock : 2 * kBlock;
    const std::uint64_t bits = length * 8;
    for (int k = 0; k < 8; ++k) pad[padded - 8 + std::size_t(k)] = (unsigned char)(bits >> (8 * k));

    std::uint32_t words[4] = {state_[0][lane], state_[1][lane], state_[2][lane], state_[3][lane]};
    for (std::size_t at = 0; at < padded; at += kBlock) md5lanes::CompressOne(words, pad + at);
    Digest digest{};
    for (std::size_t k = 0; k < digest.size(); ++k)
        digest[k] = (std::uint8_t)(words[k / 4] >> (8 * (k % 4)));
    return digest;
}

}  // namespace valdmoor
