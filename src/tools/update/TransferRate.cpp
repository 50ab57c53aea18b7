/*
 * Keeps recent position samples and takes the speed from the oldest and the newest alone;
 * SecondsLeft divides what remains by that speed.
 */
#include "tools/update/TransferRate.h"

namespace valdmoor {

namespace {

constexpr auto kWindow = std::chrono::seconds(5);
constexpr auto kShortest = std::chrono::milliseconds(500);

}  // namespace

// With samples at 0, 2, 4 and 6 s, adding one at 8 s drops the one at 0: the window starts at 3 s,
// and the sample at 2 s still covers it.
void TransferRate::Add(Clock::time_point now, std::int64_t position) {
    if (!samples_.empty() && position < samples_.back().position) samples_.clear();
    samples_.push_back({now, position});
    // Keep one sample at or before the window's start, so that the window stays covered.
    while (samples_.size() > 2 && samples_[1].time <= now - kWindow) samples_.pop_front();
}

std::optional<double> TransferRate::BytesPerSecond() const {
    if (samples_.size() < 2) return std::nullopt;
    const auto span = samples_.back().time - samples_.front().time;
    // This also keeps two samples of the same instant from dividing by zero.
    if (span < kShortest) return std::nullopt;
    const double seconds = std::chrono::duration<double>(span).count();
    return static_cast<double>(samples_.back().position - samples_.front().position) / seconds;
}

std::optional<double> TransferRate::SecondsLeft(std::int64_t max) const {
    const std::optional<double> speed = BytesPerSecond();
    if (!speed || *speed <= 0 || max <= 0 || samples_.empty()) return std::nullopt;
    const std::int64_t left = max - samples_.back().position;
    return left <= 0 ? 0.0 : static_cast<double>(left) / *speed;
}

}  // namespace valdmoor
