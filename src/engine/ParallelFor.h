#pragma once
// Runs body(0) ... body(count - 1) on one thread per core at most (the calling thread among
// them) and returns once every call has returned. Calls run in no particular order, several at
// a time: body must be safe to run so, and must not throw.

#include <cstddef>
#include <functional>

namespace valdmoor {

void ParallelFor(std::size_t count, const std::function<void(std::size_t index)>& body);

}  // namespace valdmoor
