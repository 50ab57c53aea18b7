/*
 * Samples a launcher until neither watched area has changed for kStillFor milliseconds, then
 * returns the last two pictures as the reference for later runs. An area that is a single colour
 * by then counts as empty and fails the run.
 */
#include "Faces.h"

namespace valdmoor::bench {

namespace {

// Long enough for a late first paint or a slow status to have shown.
constexpr double kStillFor = 2000;

bool OneColour(const QImage& picture) {
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != first) return false;
    return true;
}

}  // namespace

Faces LearnFaces(test::XSession& x, const LauncherCommand& stalled, Trace* trace) {
    LauncherRun run(x, stalled);
    run.AwaitWindows();
    Sample last = run.Take();
    if (trace) trace->Add(last);
    double stillSince = last.at;
    for (;;) {
        PollPause();
        Sample now = run.Take();
        if (trace) trace->Add(now);
        // A change in either area restarts the wait from this sample, so both must be still over
        // the same period.
        if (now.startButton != last.startButton || now.status != last.status) stillSince = now.at;
        last = std::move(now);
        if (last.at - stillSince >= kStillFor) break;
        run.CheckAlive("the screen to settle");
    }
    if (OneColour(last.startButton)) run.Fail("StartBtn shows no face once the screen is still");
    if (OneColour(last.status)) run.Fail("lblStatus shows no text once the screen is still");
    return {last.startButton, last.status};
}

}  // namespace valdmoor::bench
