#include "engine/fetch/TransferProgress.h"

#include <chrono>

#include "engine/display/RunDisplay.h"
#include "engine/fetch/TransferCallbacks.h"

namespace valdmoor {

namespace {

using Clock = std::chrono::steady_clock;

// How often a transfer's progress is shown at most, between its first and last chunk.
constexpr std::int64_t kShowsPerSecond = 20;

}  // namespace

TransferProgress::TransferProgress(RunDisplay& display, std::int64_t ticksPerSecond)
    : display_(display), ticksPerSecond_(ticksPerSecond) {}

std::int64_t TransferProgress::Counter() {
    return Clock::now().time_since_epoch().count();
}

std::int64_t TransferProgress::TicksOfCounter() {
    return Clock::period::den / Clock::period::num;
}

void TransferProgress::StartClock(std::int64_t now) {
    sampleTime_ = now;
}

void TransferProgress::BeginStage() {
    received_ = 0;
    StartClock();
}

void TransferProgress::ExpectListed(std::int64_t bytes) {
    listed_ = bytes;
    listedFrom_ = received_;
}

bool TransferProgress::PastListed(std::size_t length) const {
    return listed_ >= 0 && received_ - listedFrom_ + std::int64_t(length) > listed_;
}

bool TransferProgress::Due(std::int64_t now, std::int64_t shown) const {
    return now - shown >= ticksPerSecond_ / kShowsPerSecond;
}

void TransferProgress::ShowFileChunk(std::size_t length, std::int64_t entryPosition) {
    Fields& fields = display_.fields;
    received_ += std::int64_t(length);
    fields.totalPosition = received_;
    fields.filePosition = entryPosition;
    fields.downloadText = ByteCountText(received_, total_);
    const std::int64_t now = Counter();
    SampleSpeed(now);
    // The last chunk, and otherwise a few times a second: the fields always hold the latest
    // figures, and the transfer waits for the UI thread only that often.
    if (received_ < total_ && !Due(now, fileShownTime_)) return;
    fileShownTime_ = now;
    display_.ApplyFields();
}

void TransferProgress::SampleSpeed(std::int64_t now) {
    if (now - sampleTime_ <= ticksPerSecond_) return;
    const double seconds = double(now - sampleTime_) / double(ticksPerSecond_);
    const double speed = double(received_ - sampleBytes_) / seconds;
    display_.fields.speedText = SpeedText(speed) + TimeLeftText(total_ - received_, speed);
    sampleTime_ = now;
    sampleBytes_ = received_;
}

void TransferProgress::ShowManifestChunk(std::int64_t received, bool first) {
    const std::int64_t expected = manifestExpected_;
    Fields& fields = display_.fields;
    fields.downloadText = ManifestCountText(received, expected);
    if (first && expected < 0) {
        fields.fileMax = kUnknownMax;
        fields.totalMax = kUnknownMax;
    }
    fields.filePosition = received;
    fields.totalPosition = received;
    const std::int64_t now = Counter();
    const double seconds = double(now - sampleTime_) / double(ticksPerSecond_);
    fields.speedText = SpeedText(double(received) / seconds);
    // The first chunk, the last, and then a few times a second: the fields always hold the
    // latest figures (the fetch's end shows them), and the worker waits for the UI thread only
    // that often.
    if (!first && !(expected > 0 && received >= expected) && !Due(now, manifestShownTime_)) return;
    manifestShownTime_ = now;
    display_.ApplyFields();
}

}  // namespace valdmoor
