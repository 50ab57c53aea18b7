#pragma once
// The most decoded bytes a decoder produces at once and hands on in one piece: the window that
// libbz2, the block decoders and the replays decode into, and so the largest piece a writer
// receives in one call.

#include <cstddef>

namespace valdmoor {

constexpr std::size_t kOutputWindow = 65536;

}  // namespace valdmoor
