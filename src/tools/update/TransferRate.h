#pragma once
// The speed and the time left of a transfer, from the positions it reached at known times: the
// bytes of the last few seconds over their duration, so that the figure follows the current
// speed but does not jump with every chunk. Single thread; the caller supplies the clock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace valdmoor {

class TransferRate {
  public:
    using Clock = std::chrono::steady_clock;

    // The transfer stood at position at time now. A position below the previous one is a new
    // transfer: what was measured before is dropped.
    void Add(Clock::time_point now, std::int64_t position);
    // None until the samples span half a second.
    std::optional<double> BytesPerSecond() const;
    // Seconds until position reaches max at the current speed; none without a speed or a max.
    std::optional<double> SecondsLeft(std::int64_t max) const;
    void Reset() { samples_.clear(); }

  private:
    struct Sample {
        Clock::time_point time;
        std::int64_t position;
    };
    std::deque<Sample> samples_;  // oldest first, the oldest at most one past the window
};

}  // namespace valdmoor
