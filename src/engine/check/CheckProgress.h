#pragma once
// The check's position on the total bar, handed to the UI thread as one pending update rather
// than one queued call per entry. Checker threads call Advance from any thread and never wait;
// the UI thread applies the highest position advanced so far (sink.ApplyCheckPosition). At most
// one call is queued at a time, and the positions the sink gets never decrease.
//
// Owned through a shared_ptr: the queued call keeps the object alive after the check has ended.
// The sink is not owned and outlives the run (see ProgressSink.h).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace valdmoor {

class ProgressSink;

class CheckProgress : public std::enable_shared_from_this<CheckProgress> {
  public:
    static std::shared_ptr<CheckProgress> Create(ProgressSink& sink);
    CheckProgress(const CheckProgress&) = delete;
    CheckProgress& operator=(const CheckProgress&) = delete;

    // Any thread: the bar is to show at least index.
    void Advance(std::int64_t index);

  private:
    explicit CheckProgress(ProgressSink& sink) : sink_(sink) {}
    bool Raise(std::int64_t index);
    void ApplyLatest();

    ProgressSink& sink_;
    std::atomic<std::int64_t> latest_{-1};
    std::atomic<bool> pending_{false};
    // Serialises the sink calls where they run on the callers' threads (no application object),
    // so that a later position is never overtaken by an earlier one.
    std::mutex applying_;
    std::int64_t applied_ = -1;
};

}  // namespace valdmoor
