/*
 * Feeds screen samples in order to a StartWatch until it holds a time for both the first paint and
 * the first status text, then adds the time the windows were mapped. A time of -1 means not seen
 * yet, and the checks here rely on that.
 */
#include "LauncherStart.h"

namespace valdmoor::bench {

namespace {

// Watches one sample after another until both moments are seen.
class StartWatch {
  public:
    explicit StartWatch(const Faces& faces) : faces_(faces) {}
    bool Done() const { return times_.painted >= 0 && times_.status >= 0; }
    const LauncherTimes& Times() const { return times_; }

    void Look(const Sample& sample) {
        // Pictures must match exactly. The status shown at this moment is kept as the baseline for
        // spotting a later text. A status matched in an earlier sample is timed anew here if it is
        // still showing.
        if (times_.painted < 0 && sample.startButton == faces_.startButton) {
            times_.painted = sample.at;
            firstPaintStatus_ = sample.status;
            if (sample.status == faces_.firstStatus) Seen(sample.at, StatusSeen::WithFirstPaint);
            return;
        }
        if (times_.status >= 0) return;
        if (sample.status == faces_.firstStatus)
            Seen(sample.at, StatusSeen::AsLearnt);
        else if (times_.painted >= 0 && sample.status != firstPaintStatus_)
            Seen(sample.at, StatusSeen::LaterText);
    }

  private:
    const Faces& faces_;
    LauncherTimes times_;
    QImage firstPaintStatus_;

    void Seen(double at, StatusSeen how) {
        times_.status = at;
        times_.seen = how;
    }
};

}  // namespace

LauncherTimes TimeLauncherStart(test::XSession& x, const LauncherCommand& command,
                                const Faces& faces, Trace* trace) {
    LauncherRun run(x, command);
    StartWatch watch(faces);
    const double mapped = run.AwaitWindows();
    while (!watch.Done()) {
        const Sample sample = run.Take();
        if (trace) trace->Add(sample);
        watch.Look(sample);
        run.CheckAlive(watch.Times().painted < 0 ? "the first paint" : "the first status text");
        PollPause();
    }
    LauncherTimes times = watch.Times();
    // The watch does not set this field, so it is filled in here.
    times.mapped = mapped;
    return times;
}

}  // namespace valdmoor::bench
