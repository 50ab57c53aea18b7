/*
 * Turns a series of timings into order statistics and one line of report text: SpreadOf sorts its
 * own copy, then Quantile reads positions from it.
 */
#include "Summary.h"

#include <algorithm>
#include <cstdio>

namespace valdmoor::bench {

namespace {

// Needs ascending, non-empty input, since size() - 1 wraps at zero. For 10, 20, 30, 40 and q 0.25,
// at is 0.75, giving 17.5.
double Quantile(const std::vector<double>& sorted, double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(at);
    // Keeps the upper index in range when below is already the last, as with a single value.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double part = at - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * part;
}

}  // namespace

Spread SpreadOf(std::vector<double> values) {
    Spread spread;
    if (values.empty()) return spread;
    std::sort(values.begin(), values.end());
    spread.median = Quantile(values, 0.5);
    spread.q1 = Quantile(values, 0.25);
    spread.q3 = Quantile(values, 0.75);
    spread.min = values.front();
    spread.max = values.back();
    spread.count = values.size();
    return spread;
}

std::string Show(const Spread& s) {
    char text[128];
    std::snprintf(text, sizeof text, "%7.1f ms (quartiles %.1f-%.1f, min %.1f, max %.1f)", s.median,
                  s.q1, s.q3, s.min, s.max);
    return text;
}

}  // namespace valdmoor::bench
