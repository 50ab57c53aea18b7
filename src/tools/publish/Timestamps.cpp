/*
 * Picks a timestamp that is strictly greater than the newest old one, and no earlier than now.
 */
#include "tools/publish/Timestamps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/publish/PublishError.h"

namespace valdmoor::publish {

double NewTimestamp(double now, std::optional<double> oldMax) {
    if (!oldMax) return now;
    if (std::isinf(*oldMax) && *oldMax > 0)
        throw PublishError("the old files.xml holds an infinite timestamp; no newer one exists");
    double candidate = std::max(now, *oldMax + 1);
    // For now = 100 and oldMax = 150 the result is 151. At 2^53 adding 1 rounds back to 2^53, so
    // nextafter supplies the next double, 2^53 + 2.
    if (!(candidate > *oldMax))  // + 1 is lost on very large values
        candidate = std::nextafter(*oldMax, std::numeric_limits<double>::infinity());
    return candidate;
}

}  // namespace valdmoor::publish
