// The 16-lane kernel: one lane per 32-bit slot of a 512-bit register, rotates with vprold and
// each round's logic in one vpternlogd. Only these functions carry AVX-512; Md5Lanes calls them
// when the processor has it.
#include <immintrin.h>

// gcc 12 sees the deliberately undefined source operand inside its own unpack intrinsics as
// "maybe uninitialized"; the masks there are all ones, so nothing of it reaches a result.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "common/Md5LaneKernels.h"

#define VALDMOOR_AVX512 __attribute__((target("avx512f")))

namespace valdmoor::md5lanes {

namespace {

using V = __m512i;

// The vpternlogd table of f: f applied to the three operands' own bit patterns.
template <typename F>
constexpr int Table(F f) {
    return f(0xf0u, 0xccu, 0xaau) & 0xff;
}

constexpr int kRoundTable[4] = {
    Table([](unsigned b, unsigned c, unsigned d) { return (b & c) | (~b & d); }),
    Table([](unsigned b, unsigned c, unsigned d) { return (b & d) | (c & ~d); }),
    Table([](unsigned b, unsigned c, unsigned d) { return b ^ c ^ d; }),
    Table([](unsigned b, unsigned c, unsigned d) { return c ^ (b | ~d); }),
};

// a = b + ((a + f(b, c, d) + k + m) <<< S); the sum without b comes first, off the chain.
// (The table is a parameter of its own: gcc takes only a literal as the immediate without
// optimisation.)
template <int S, int Logic>
VALDMOOR_AVX512 inline void Step(V& a, V b, V c, V d, V m, std::uint32_t k) {
    V t = _mm512_add_epi32(_mm512_add_epi32(a, m), _mm512_set1_epi32(int(k)));
    // Keeps the compiler from reassociating the sum, which puts a second add on the chain.
    __asm__("" : "+v"(t));
    const V f = _mm512_ternarylogic_epi32(b, c, d, Logic);
    a = _mm512_add_epi32(b, _mm512_rol_epi32(_mm512_add_epi32(t, f), S));
}

template <int R>
VALDMOOR_AVX512 inline void Round(V& a, V& b, V& c, V& d, const V* m) {
    constexpr int s0 = kRotate[R][0], s1 = kRotate[R][1], s2 = kRotate[R][2], s3 = kRotate[R][3];
    constexpr int t = kRoundTable[R];
    for (int i = 16 * R; i < 16 * R + 16; i += 4) {
        Step<s0, t>(a, b, c, d, m[MessageWord(i)], kAdd[i]);
        Step<s1, t>(d, a, b, c, m[MessageWord(i + 1)], kAdd[i + 1]);
        Step<s2, t>(c, d, a, b, m[MessageWord(i + 2)], kAdd[i + 2]);
        Step<s3, t>(b, c, d, a, m[MessageWord(i + 3)], kAdd[i + 3]);
    }
}

// Four rows (lanes) of four words each 128-bit chunk, turned so that vector k holds word k of
// the four rows in every chunk.
VALDMOOR_AVX512 inline void Transpose4(V& r0, V& r1, V& r2, V& r3) {
    const V a0 = _mm512_unpacklo_epi32(r0, r1), a1 = _mm512_unpackhi_epi32(r0, r1);
    const V a2 = _mm512_unpacklo_epi32(r2, r3), a3 = _mm512_unpackhi_epi32(r2, r3);
    r0 = _mm512_unpacklo_epi64(a0, a2);
    r1 = _mm512_unpackhi_epi64(a0, a2);
    r2 = _mm512_unpacklo_epi64(a1, a3);
    r3 = _mm512_unpackhi_epi64(a1, a3);
}

// The 16 x 16 words of one block per lane (row = lane) into m[word] = that word of every lane.
VALDMOOR_AVX512 inline void LoadWords(const unsigned char* const* rows, V* m) {
    V r[16];
    for (int lane = 0; lane < 16; ++lane) r[lane] = _mm512_loadu_si512(rows[lane]);
    for (int g = 0; g < 4; ++g) Transpose4(r[4 * g], r[4 * g + 1], r[4 * g + 2], r[4 * g + 3]);
    // Chunk c of r[4g + k] now holds word 4c + k of lanes 4g..4g+3: swap the chunks across
    // the four groups.
    for (int k = 0; k < 4; ++k) {
        const V x0 = _mm512_shuffle_i32x4(r[k], r[4 + k], 0x44);
        const V x1 = _mm512_shuffle_i32x4(r[k], r[4 + k], 0xee);
        const V x2 = _mm512_shuffle_i32x4(r[8 + k], r[12 + k], 0x44);
        const V x3 = _mm512_shuffle_i32x4(r[8 + k], r[12 + k], 0xee);
        m[k] = _mm512_shuffle_i32x4(x0, x2, 0x88);
        m[4 + k] = _mm512_shuffle_i32x4(x0, x2, 0xdd);
        m[8 + k] = _mm512_shuffle_i32x4(x1, x3, 0x88);
        m[12 + k] = _mm512_shuffle_i32x4(x1, x3, 0xdd);
    }
}

}  // namespace

VALDMOOR_AVX512 void CompressAvx512(std::uint32_t (*state)[16], const unsigned char* const* data,
                                    std::size_t blocks) {
    alignas(64) static constexpr unsigned char kIdle[64] = {};
    __mmask16 active = 0;
    const unsigned char* rows[16];
    for (int lane = 0; lane < 16; ++lane) {
        rows[lane] = data[lane] != nullptr ? data[lane] : kIdle;
        if (data[lane] != nullptr) active = __mmask16(active | (1u << lane));
    }
    V a = _mm512_load_si512(state[0]), b = _mm512_load_si512(state[1]);
    V c = _mm512_load_si512(state[2]), d = _mm512_load_si512(state[3]);
    for (std::size_t k = 0; k < blocks; ++k) {
        V m[16];
        LoadWords(rows, m);
        const V a0 = a, b0 = b, c0 = c, d0 = d;
        Round<0>(a, b, c, d, m);
        Round<1>(a, b, c, d, m);
        Round<2>(a, b, c, d, m);
        Round<3>(a, b, c, d, m);
        a = _mm512_add_epi32(a, a0);
        b = _mm512_add_epi32(b, b0);
        c = _mm512_add_epi32(c, c0);
        d = _mm512_add_epi32(d, d0);
        for (int lane = 0; lane < 16; ++lane) {
            if (data[lane] != nullptr) rows[lane] += 64;
        }
    }
    // The idle lanes computed on zeros: their state stays as it was.
    _mm512_mask_store_epi32(state[0], active, a);
    _mm512_mask_store_epi32(state[1], active, b);
    _mm512_mask_store_epi32(state[2], active, c);
    _mm512_mask_store_epi32(state[3], active, d);
}

}  // namespace valdmoor::md5lanes
