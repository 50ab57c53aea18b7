#pragma once
// The pictures that mark the two moments measured, learnt from the launcher itself rather than
// guessed: StartBtn's face as the first paint shows it (disabled until the update run ends) and
// lblStatus with the update run's first status text. They are read from a launcher branded for
// a service that never answers (StalledService.h): its run stops at its first status, while it
// requests the manifest, so once the screen has been still for a while both areas show exactly
// those pictures. Main thread; throws std::runtime_error when the screen does not settle or
// an area shows nothing.

#include <QImage>

#include "LauncherRun.h"
#include "Trace.h"

namespace valdmoor::bench {

struct Faces {
    QImage startButton;
    QImage firstStatus;
};

Faces LearnFaces(test::XSession& x, const LauncherCommand& stalled, Trace* trace = nullptr);

}  // namespace valdmoor::bench
