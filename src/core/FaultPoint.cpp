#include "core/FaultPoint.h"

#include <atomic>

namespace valdmoor {

namespace {

// The process's one hook, as there is one process to test; constant-initialised, so a hook a
// test binary installs while it starts is never overwritten.
constinit std::atomic<FaultHook> installed{nullptr};

}  // namespace

void InstallFaultHook(FaultHook hook) {
    installed.store(hook, std::memory_order_relaxed);
}

void FaultPoint(const char* point) {
    if (const FaultHook hook = installed.load(std::memory_order_relaxed)) hook(point);
}

}  // namespace valdmoor
