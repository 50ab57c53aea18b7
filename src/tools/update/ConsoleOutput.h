#pragma once
// What valdmoor-update's two outputs (ConsoleSink: texts and a progress line; JsonSink: one JSON
// event per line) add to a progress sink: the end of the run, and the tally both report.
//
// Threads: as ProgressSink.h says. Finish runs on the main thread once the run has ended.

#include <cstdint>
#include <vector>

#include "engine/display/ProgressSink.h"
#include "engine/run/Outcome.h"

namespace valdmoor {

class ConsoleOutput : public ProgressSink {
  public:
    // The run ended with outcome, and the process ends with exitStatus: the output says so and
    // is flushed.
    virtual void Finish(RunOutcome outcome, int exitStatus) = 0;
};

// The files a run planned and fetched, as the sink reports saw them.
struct FetchTally {
    std::int64_t filesPlanned = 0;
    std::int64_t bytesPlanned = 0;  // as served: the manifest's sizes
    std::int64_t filesFetched = 0;
    std::int64_t bytesFetched = 0;  // as served
    std::int64_t outputBytes = 0;   // as written

    void Plan(const std::vector<File>& files) {
        for (const File& entry : files) {
            ++filesPlanned;
            bytesPlanned += entry.size;
        }
    }
    void Fetched(const File& entry, std::int64_t written) {
        ++filesFetched;
        bytesFetched += entry.size;
        outputBytes += written;
    }
};

}  // namespace valdmoor
