#pragma once
// The launcher's start timed from outside: from exec to both windows mapped, to the first paint
// of the control window (StartBtn shows the face learnt in Faces.h) and to the update run's first
// status text in lblStatus. The launcher is killed before this returns. Main thread; throws
// std::runtime_error (with the launcher's log) when it ends by itself or a moment is not seen
// in time.
//
// The first status text is the moment lblStatus first shows the run's first text as learnt, or,
// when the screen never shows that one (the run went on to its next text before the window
// painted again), the first change from what the first paint showed: what a player sees first.

#include "Faces.h"
#include "LauncherRun.h"
#include "Trace.h"

namespace valdmoor::bench {

enum class StatusSeen {
    WithFirstPaint,  // the first paint already showed the run's first text
    AsLearnt,        // the run's first text, after the first paint
    LaterText,       // the first change after the first paint showed another text
};

struct LauncherTimes {
    double mapped = -1;  // milliseconds from exec
    double painted = -1;
    double status = -1;
    StatusSeen seen = StatusSeen::AsLearnt;
};

LauncherTimes TimeLauncherStart(test::XSession& x, const LauncherCommand& command,
                                const Faces& faces, Trace* trace = nullptr);

}  // namespace valdmoor::bench
