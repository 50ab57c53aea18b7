#include "core/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace valdmoor {

void AssertionFailed(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s (%s, line %d)\n", expression, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace valdmoor
