#pragma once
// The counts behind the progress texts of a run's transfers: the compressed bytes the current
// stage has received and expects in all, the speed samples, how often the bars were last shown,
// and the bound on what the current request may bring (what the manifest lists for it).
//
// Threads: the run's worker only. The display is the run's and outlives the progress.

#include <cstddef>
#include <cstdint>

namespace valdmoor {

class RunDisplay;

class TransferProgress {
  public:
    // ticksPerSecond: of the clock the samples are taken with (Counter's, unless a test says).
    explicit TransferProgress(RunDisplay& display, std::int64_t ticksPerSecond = TicksOfCounter());

    static std::int64_t Counter();  // the high-resolution counter
    static std::int64_t TicksOfCounter();

    // A transfer (or a stage) starts now: its speed is taken from here.
    void StartClock(std::int64_t now = Counter());
    // A stage starts: nothing received yet, and the clock starts.
    void BeginStage();
    std::int64_t Received() const { return received_; }
    // A retry goes back to where its entry began; a text in place of a stream stops the count
    // where it began.
    void SetReceived(std::int64_t bytes) { received_ = bytes; }
    std::int64_t Total() const { return total_; }
    void SetTotal(std::int64_t bytes) { total_ = bytes; }

    // The next request asks for streams the manifest lists as bytes long in all, counted from
    // what the stage has received now (kept bytes the reply continues count with it).
    void ExpectListed(std::int64_t bytes);
    std::int64_t Listed() const { return listed_; }  // -1: no bound
    // Another length bytes would pass that bound.
    bool PastListed(std::size_t length) const;

    // A chunk of a file transfer of length bytes arrived, entryPosition of the entry's own:
    // both bars, the byte count, the speed; shown with the last chunk and otherwise a few
    // times a second.
    void ShowFileChunk(std::size_t length, std::int64_t entryPosition);
    // The entry's speed is sampled afresh from its first byte.
    void RestartSample() { sampleBytes_ = 0; }
    // A new speed text (bytes since the last sample over the time since it, and the time left
    // at that speed) only when more than one second has passed by now.
    void SampleSpeed(std::int64_t now);
    std::int64_t SampledAt() const { return sampleTime_; }

    // The manifest's body is expected to travel as bytes (-1: unknown), as its first chunk
    // tells; then received bytes of it have, first for that chunk. Shown with its first and
    // last chunk and a few times a second.
    void ExpectManifest(std::int64_t bytes) { manifestExpected_ = bytes; }
    void ShowManifestChunk(std::int64_t received, bool first);

  private:
    bool Due(std::int64_t now, std::int64_t shown) const;

    RunDisplay& display_;
    std::int64_t ticksPerSecond_;
    std::int64_t sampleTime_ = 0;   // Counter at the start of a transfer, then at the last sample
    std::int64_t sampleBytes_ = 0;  // received_ at the last sample
    std::int64_t received_ = 0;     // compressed bytes received in the current stage
    std::int64_t total_ = 0;        // what the current stage expects in all
    std::int64_t listed_ = -1;
    std::int64_t listedFrom_ = 0;
    // When the bars were last shown: a long transfer arrives in many small chunks, and showing
    // each cost it two waits for the UI thread.
    std::int64_t fileShownTime_ = 0;
    std::int64_t manifestShownTime_ = 0;
    std::int64_t manifestExpected_ = 0;
};

}  // namespace valdmoor
