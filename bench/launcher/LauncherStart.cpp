#include "LauncherStart.h"

namespace valdmoor::bench {

LauncherTimes TimeLauncherStart(test::XSession& x, const LauncherCommand& command,
                                const Faces& faces, Trace* trace) {
    LauncherRun run(x, command);
    LauncherTimes times;
    times.mapped = run.AwaitWindows();
    while (times.painted < 0 || times.status < 0) {
        const Sample sample = run.Take();
        if (trace) trace->Add(sample);
        if (times.painted < 0 && sample.startButton == faces.startButton) times.painted = sample.at;
        if (times.status < 0 && sample.status == faces.firstStatus) times.status = sample.at;
        run.CheckAlive(times.painted < 0 ? "the first paint" : "the first status text");
        PollPause();
    }
    return times;
}

}  // namespace valdmoor::bench
