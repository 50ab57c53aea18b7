#include "engine/TransferState.h"

#include <chrono>

#include "engine/Exception.h"

namespace valdmoor {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

TransferState::TransferState(const DownloadSettings& settings, RunDisplay& display,
                             std::function<bool()> stopRequested)
    : settings(settings),
      display(display),
      ticksPerSecond(Clock::period::den / Clock::period::num),
      stopRequested_(std::move(stopRequested)) {}

// Nothing of a run's transfers outlives it: no handle, no decoder, no temporary file.
TransferState::~TransferState() {
    // Harmless when no decoder was started or it has already ended: the stream's state pointer is
    // then null and bzip2 just returns BZ_PARAM_ERROR.
    BZ2_bzDecompressEnd(&bzStream);
}

bool TransferState::StopRequested() const {
    return stopRequested_ && stopRequested_();
}

QString TransferState::ClientPath(const QString& manifestPath) const {
    return valdmoor::ClientPath(settings.appDir, manifestPath);
}

QString TransferState::TargetFor(const File& entry, bool firstOfStage) const {
    // selfTarget wins over the name check, so no ".new" is added to it. Without it, a launcherName
    // of "game" sends a first entry "game" to "game.new", while a later entry "game" keeps its own
    // path.
    if (firstOfStage && !selfTarget.isEmpty()) return selfTarget;
    const QString target = ClientPath(entry.path);
    if (firstOfStage && !settings.launcherName.isEmpty() && entry.path == settings.launcherName)
        return target + QStringLiteral(".new");
    return target;
}

CURLcode TransferState::Perform(CURL* handle) {
    pendingError.reset();
    const CURLcode result = curl_easy_perform(handle);
    if (pendingError) {
        const QString message = *pendingError;
        pendingError.reset();
        throw Exception(message);
    }
    return result;
}

std::int64_t TransferState::Counter() {
    return Clock::now().time_since_epoch().count();
}

}  // namespace valdmoor
