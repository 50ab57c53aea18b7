#pragma once
// The timestamp a publish gives new and changed files. A republished file must look newer than
// everything the players already applied, or their quick check would trust their old copy.
// (How timestamps are carried, as the bits of a double in hex, is TimestampBits.h.)

#include <optional>

#include "common/TimestampBits.h"

namespace valdmoor::publish {

// The timestamp for new and changed files: now, or just above oldMax when that is not older
// (a clock set back, or timestamps of another kind). Throws PublishError when nothing is
// greater than oldMax (an infinite old timestamp).
double NewTimestamp(double now, std::optional<double> oldMax);

}  // namespace valdmoor::publish
