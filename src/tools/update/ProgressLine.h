#pragma once
// The one-line progress read-out the console updater redraws in place on a terminal. Its width
// is fixed for a terminal: every line is exactly columns - 1 characters (a line that reached
// the last column would wrap, and a wrapped line cannot be redrawn with a carriage return), and
// each figure keeps its width as it changes, so nothing jumps between redraws. Where the
// terminal is too narrow for everything, the least useful figures are left out.
//
// Pure functions; any thread.

#include <QString>
#include <cstdint>
#include <optional>

namespace valdmoor {

// What the run is doing, which decides what position and max count.
enum class ProgressPhase {
    List,   // the manifest arrives: bytes
    Check,  // the local check: entries
    Fetch,  // the files arrive: compressed bytes
};

struct ProgressState {
    ProgressPhase phase = ProgressPhase::List;
    std::int64_t position = 0;             // bytes received, or entries checked
    std::int64_t max = 0;                  // bytes expected, or entries to check; 0: not known
    std::int64_t filesDone = 0;            // files fetched and in place
    std::int64_t filesTotal = 0;           // files the run has planned to fetch
    std::int64_t outputBytes = 0;          // bytes those files hold, as written
    std::optional<double> bytesPerSecond;  // none until measured
    std::optional<double> secondsLeft;     // none until measured
};

// The line for state on a terminal of columns columns: exactly max(columns - 1, 0) characters.
QString ProgressLine(const ProgressState& state, int columns);

// "999.9 MB"-style figures in decimal units, both sides of "a/b" in the unit of b.
QString ByteFigure(std::int64_t bytes);
// "1:05:09" or "05:09"; "--:--" when there is no estimate.
QString DurationFigure(std::optional<double> seconds);

}  // namespace valdmoor
