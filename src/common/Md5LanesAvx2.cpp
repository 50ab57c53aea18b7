// The 8-lane kernel: one lane per 32-bit slot of a 256-bit register. Only these functions carry
// AVX2; Md5Lanes calls them when the processor has it.
#include <immintrin.h>

#include "common/Md5LaneKernels.h"

#define VALDMOOR_AVX2 __attribute__((target("avx2")))

namespace valdmoor::md5lanes {

namespace {

using V = __m256i;

template <int S>
VALDMOOR_AVX2 inline V Rotate(V x) {
    return _mm256_or_si256(_mm256_slli_epi32(x, S), _mm256_srli_epi32(x, 32 - S));
}

// a = b + ((a + f(b, c, d) + k + m) <<< S). Each round's f is written so that the part of it
// that waits on b, the word just computed, is as short as it can be: the rest is summed first.
template <int R, int S>
VALDMOOR_AVX2 inline void Step(V& a, V b, V c, V d, V m, std::uint32_t k) {
    V t = _mm256_add_epi32(_mm256_add_epi32(a, m), _mm256_set1_epi32(int(k)));
    if constexpr (R == 0) {
        t = _mm256_add_epi32(t, _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d))));
    } else if constexpr (R == 1) {  // (c & ~d) + (b & d): the two parts never share a bit
        t = _mm256_add_epi32(t, _mm256_andnot_si256(d, c));
        t = _mm256_add_epi32(t, _mm256_and_si256(b, d));
    } else if constexpr (R == 2) {
        t = _mm256_add_epi32(t, _mm256_xor_si256(b, _mm256_xor_si256(c, d)));
    } else {  // c ^ (b | ~d)
        const V notD = _mm256_xor_si256(d, _mm256_set1_epi32(-1));
        t = _mm256_add_epi32(t, _mm256_xor_si256(c, _mm256_or_si256(b, notD)));
    }
    a = _mm256_add_epi32(b, Rotate<S>(t));
}

template <int R>
VALDMOOR_AVX2 inline void Round(V& a, V& b, V& c, V& d, const V* m) {
    constexpr int s0 = kRotate[R][0], s1 = kRotate[R][1], s2 = kRotate[R][2], s3 = kRotate[R][3];
    for (int i = 16 * R; i < 16 * R + 16; i += 4) {
        Step<R, s0>(a, b, c, d, m[MessageWord(i)], kAdd[i]);
        Step<R, s1>(d, a, b, c, m[MessageWord(i + 1)], kAdd[i + 1]);
        Step<R, s2>(c, d, a, b, m[MessageWord(i + 2)], kAdd[i + 2]);
        Step<R, s3>(b, c, d, a, m[MessageWord(i + 3)], kAdd[i + 3]);
    }
}

// Eight rows (lanes) of eight words into m[word] = that word of every lane.
VALDMOOR_AVX2 inline void Transpose8(const V* r, V* m) {
    V a[8], b[8];
    for (int p = 0; p < 4; ++p) {
        a[2 * p] = _mm256_unpacklo_epi32(r[2 * p], r[2 * p + 1]);
        a[2 * p + 1] = _mm256_unpackhi_epi32(r[2 * p], r[2 * p + 1]);
    }
    // In each 128-bit half, b[4h + k] holds word k (of that half) of rows 4h..4h+3.
    for (int h = 0; h < 2; ++h) {
        b[4 * h] = _mm256_unpacklo_epi64(a[4 * h], a[4 * h + 2]);
        b[4 * h + 1] = _mm256_unpackhi_epi64(a[4 * h], a[4 * h + 2]);
        b[4 * h + 2] = _mm256_unpacklo_epi64(a[4 * h + 1], a[4 * h + 3]);
        b[4 * h + 3] = _mm256_unpackhi_epi64(a[4 * h + 1], a[4 * h + 3]);
    }
    for (int k = 0; k < 4; ++k) {
        m[k] = _mm256_permute2x128_si256(b[k], b[4 + k], 0x20);
        m[4 + k] = _mm256_permute2x128_si256(b[k], b[4 + k], 0x31);
    }
}

VALDMOOR_AVX2 inline void LoadWords(const unsigned char* const* rows, V* m) {
    for (int half = 0; half < 2; ++half) {
        V r[8];
        for (int lane = 0; lane < 8; ++lane)
            r[lane] = _mm256_loadu_si256(reinterpret_cast<const V*>(rows[lane] + 32 * half));
        Transpose8(r, m + 8 * half);
    }
}

}  // namespace

VALDMOOR_AVX2 void CompressAvx2(std::uint32_t (*state)[16], const unsigned char* const* data,
                                std::size_t blocks) {
    alignas(32) static constexpr unsigned char kIdle[64] = {};
    const unsigned char* rows[8];
    alignas(32) std::int32_t keep[8];
    for (int lane = 0; lane < 8; ++lane) {
        rows[lane] = data[lane] != nullptr ? data[lane] : kIdle;
        keep[lane] = data[lane] != nullptr ? -1 : 0;
    }
    V a = _mm256_load_si256(reinterpret_cast<const V*>(state[0]));
    V b = _mm256_load_si256(reinterpret_cast<const V*>(state[1]));
    V c = _mm256_load_si256(reinterpret_cast<const V*>(state[2]));
    V d = _mm256_load_si256(reinterpret_cast<const V*>(state[3]));
    for (std::size_t k = 0; k < blocks; ++k) {
        V m[16];
        LoadWords(rows, m);
        const V a0 = a, b0 = b, c0 = c, d0 = d;
        Round<0>(a, b, c, d, m);
        Round<1>(a, b, c, d, m);
        Round<2>(a, b, c, d, m);
        Round<3>(a, b, c, d, m);
        a = _mm256_add_epi32(a, a0);
        b = _mm256_add_epi32(b, b0);
        c = _mm256_add_epi32(c, c0);
        d = _mm256_add_epi32(d, d0);
        for (int lane = 0; lane < 8; ++lane) {
            if (data[lane] != nullptr) rows[lane] += 64;
        }
    }
    // The idle lanes computed on zeros: their state stays as it was.
    const V mask = _mm256_load_si256(reinterpret_cast<const V*>(keep));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(state[0]), mask, a);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(state[1]), mask, b);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(state[2]), mask, c);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(state[3]), mask, d);
}

}  // namespace valdmoor::md5lanes
