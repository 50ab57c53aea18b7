#pragma once
// The one-line progress read-out the console updater redraws in place on a terminal: the file
// bar, the total bar, then the byte-count and speed texts the launcher shows beside its bars.

#include <QString>
#include <cstdint>

namespace valdmoor {

struct ProgressState {
    std::int64_t filePosition = 0;
    std::int64_t fileMax = 0;
    std::int64_t totalPosition = 0;
    std::int64_t totalMax = 0;
    QString downloadText;  // shown only while the download label is visible
    QString speedText;     // shown only while the speed label is visible
    bool downloadVisible = false;
    bool speedVisible = false;
};

// The line for state, at most columns - 1 characters long so that it never wraps (a wrapped
// line cannot be redrawn with a carriage return).
QString ProgressLine(const ProgressState& state, int columns);

}  // namespace valdmoor
