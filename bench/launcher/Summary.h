#pragma once
// The median and spread of a series of timings, for the bench's report.

#include <string>
#include <vector>

namespace valdmoor::bench {

struct Spread {
    double median = 0;
    double q1 = 0;  // first and third quartile
    double q3 = 0;
    double min = 0;
    double max = 0;
    std::size_t count = 0;
};

// Quartiles by linear interpolation between the sorted values; all zero for an empty series.
Spread SpreadOf(std::vector<double> values);
// "412.3 ms (quartiles 398.1-430.2, min 380.0, max 512.4)"
std::string Show(const Spread& spread);

}  // namespace valdmoor::bench
