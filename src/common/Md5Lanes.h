#pragma once
// Multi-buffer MD5: Count() independent MD5 states, one per lane, compressed together. One MD5
// stream waits on each step before the next, so a core is mostly idle on it; the lanes hash
// that many unrelated messages in the slots of one SIMD register instead. The caller feeds whole
// 64-byte blocks per lane and ends each lane with its tail (Finish), which runs scalar.
//
// The path is chosen at run time: the binary runs on any x86-64, and only the functions of a
// path carry its instruction set. An object belongs to one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/Md5.h"

namespace valdmoor {

enum class Md5LanePath {
    Portable,  // plain C++, one lane after the other: the reference, and for tests
    Avx2,      // 8 lanes in 256-bit registers
    Avx512,    // 16 lanes in 512-bit registers, with native rotates and three-input logic
};

// True when this processor can run path (Portable always).
bool Md5LanePathRuns(Md5LanePath path);
// The widest path this processor runs; Portable when it has neither AVX2 nor AVX-512.
Md5LanePath FastestMd5LanePath();

class Md5Lanes {
  public:
    static constexpr std::size_t kMaxLanes = 16;
    static constexpr std::size_t kBlock = 64;

    // path must run here (Md5LanePathRuns). Every lane starts fresh.
    explicit Md5Lanes(Md5LanePath path);

    Md5LanePath Path() const { return path_; }
    std::size_t Count() const { return count_; }

    // Starts lane over, as a new message.
    void Start(std::size_t lane);
    // Compresses blocks whole 64-byte blocks from data[lane] into every lane whose pointer is not
    // null (data holds Count() pointers); the other lanes keep their state. A lone lane runs
    // scalar.
    void Compress(const unsigned char* const* data, std::size_t blocks);
    // The digest of lane's message: tail holds its last length % 64 bytes (the ones not yet
    // compressed) and length counts all its bytes. The lane must be started again afterwards.
    Digest Finish(std::size_t lane, const unsigned char* tail, std::uint64_t length);

  private:
    Md5LanePath path_;
    std::size_t count_;
    // The four state words of every lane, word by word, so that a path loads a whole row.
    alignas(64) std::uint32_t state_[4][kMaxLanes];
};

}  // namespace valdmoor
