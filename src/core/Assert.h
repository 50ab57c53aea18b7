#pragma once
// Fatal internal errors: a condition the engine cannot go on without (a library that fails to
// initialise). The process ends with the condition's text, the source file and the line on
// stderr; nothing is unwound.

namespace valdmoor {

[[noreturn]] void AssertionFailed(const char* expression, const char* file, int line);

}  // namespace valdmoor

#define VALDMOOR_ASSERT(expression) \
    ((expression) ? void(0) : ::valdmoor::AssertionFailed(#expression, __FILE__, __LINE__))
