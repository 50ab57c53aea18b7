#include "engine/check/CheckProgress.h"

#include "core/Thread.h"
#include "engine/display/ProgressSink.h"

namespace valdmoor {

std::shared_ptr<CheckProgress> CheckProgress::Create(ProgressSink& sink) {
    return std::shared_ptr<CheckProgress>(new CheckProgress(sink));
}

void CheckProgress::Advance(std::int64_t index) {
    // A position no higher than the latest is covered by whoever raised it.
    if (!Raise(index)) return;
    if (pending_.exchange(true)) return;  // the queued call will read the new position
    TThread::Queue([self = shared_from_this()] { self->ApplyLatest(); });
}

bool CheckProgress::Raise(std::int64_t index) {
    std::int64_t seen = latest_.load();
    while (index > seen) {
        if (latest_.compare_exchange_weak(seen, index)) return true;
    }
    return false;
}

// The flag is cleared before the position is read: a raise that this read misses finds the
// flag clear and queues the next call itself.
void CheckProgress::ApplyLatest() {
    pending_.store(false);
    std::lock_guard guard(applying_);
    const std::int64_t latest = latest_.load();
    if (latest <= applied_) return;
    applied_ = latest;
    sink_.ApplyCheckPosition(latest);
}

}  // namespace valdmoor
