#pragma once
// Manifest timestamps: doubles (seconds since the epoch here) carried as the 16 hex digits of
// their bit pattern. A republished file must look newer than everything the players already
// applied, or their quick check would trust their old copy.

#include <cstdint>
#include <optional>
#include <string>

namespace valdmoor::publish {

std::string TimestampHex(std::uint64_t bits);  // 16 lower-case hex digits
std::optional<std::uint64_t> ParseTimestampHex(const std::string& text);  // 1-16 hex digits

// The timestamp for new and changed files: now, or just above oldMax when that is not older
// (a clock set back, or timestamps of another kind). Throws PublishError when nothing is
// greater than oldMax (an infinite old timestamp).
double NewTimestamp(double now, std::optional<double> oldMax);

double BitsToDouble(std::uint64_t bits);
std::uint64_t DoubleToBits(double value);

}  // namespace valdmoor::publish
