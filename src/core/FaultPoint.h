#pragma once
// Places where a test can make a thread fail. Each kind of thread passes its FaultPoint once per
// piece of work; the hook a test installed (only a test binary installs one) may throw there,
// and the thread must hand that failure on as it would any other. Without a hook, a FaultPoint
// is one relaxed atomic load.
//
// The names: "pool" (the run's worker pool), "checker", "decoding" (a decode pool task),
// "feeder" (a batch entry decoded block by block), "writer" (a large stream's writer thread),
// "digest" (a large file's digest threads).

namespace valdmoor {

using FaultHook = void (*)(const char* point);

// Installs hook for every FaultPoint from now on (nullptr: none); before the threads start.
void InstallFaultHook(FaultHook hook);
void FaultPoint(const char* point);

}  // namespace valdmoor
