#pragma once
// How a thread that works for an owner hands its failure on: whatever escapes the thread's work
// (an Exception, any other exception) is caught on that thread, turned into the one Error value
// and kept here; the owner looks at it on its own thread, where it waits for the work or at its
// next step, and fails there with the Error's text. Only the first failure is kept: the ones
// after it are most often its consequences.
//
// Threads: Guard and Hand from any thread; Failed and First from any thread.

#include <atomic>
#include <mutex>

#include "core/Error.h"

namespace valdmoor {

// The Error for the exception being handled (call only inside a catch): an Exception's own
// Error; for any other exception an Internal one that names the thread (threadKind, such as
// "decoding") and what the exception says.
Error CaughtError(const char* threadKind);

class ThreadFailure {
  public:
    // Runs work; true when it returned, false when something escaped it (kept as the failure).
    template <class Work>
    bool Guard(const char* threadKind, Work&& work) noexcept {
        try {
            work();
            return true;
        } catch (...) {
            Hand(CaughtError(threadKind));
            return false;
        }
    }
    // Keeps error when it is the first failure; later ones are dropped.
    void Hand(Error error) noexcept;
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    // The first failure; an empty Error when there was none.
    Error First() const;

  private:
    mutable std::mutex mutex_;
    Error first_;
    std::atomic<bool> failed_{false};
};

}  // namespace valdmoor
