#pragma once
// The launcher's start timed from outside: from exec to both windows mapped, to the first paint
// of the control window (StartBtn shows the face learnt in Faces.h) and to the update run's first
// status text in lblStatus. The launcher is killed before this returns. Main thread; throws
// std::runtime_error (with the launcher's log) when it ends by itself or a moment is not seen
// in time.

#include "Faces.h"
#include "LauncherRun.h"
#include "Trace.h"

namespace valdmoor::bench {

struct LauncherTimes {
    double mapped = -1;  // milliseconds from exec
    double painted = -1;
    double status = -1;
};

LauncherTimes TimeLauncherStart(test::XSession& x, const LauncherCommand& command,
                                const Faces& faces, Trace* trace = nullptr);

}  // namespace valdmoor::bench
