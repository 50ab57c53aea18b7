#pragma once
// What a fuzz target does when a property of the code under test does not hold: it names the
// property on stderr and aborts, which libFuzzer reports as a crash and keeps the input for.

#include <cstdio>
#include <cstdlib>

namespace valdmoor::fuzz {

inline void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property does not hold: %s\n", property);
    std::abort();
}

}  // namespace valdmoor::fuzz
