#pragma once
// The size that makes an entry large: larger entries are fetched alone, one request each, their
// compressed bytes are kept beside the target so that a later request asks only for the rest,
// and their stream is decoded on every core. Planning hands them out first.

#include <cstdint>

namespace valdmoor {

constexpr std::int64_t LargeFileThreshold = 9437184;

}  // namespace valdmoor
