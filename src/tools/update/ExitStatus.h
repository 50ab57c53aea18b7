#pragma once
// valdmoor-update's exit status, decided here and nowhere else, from how its run ended.

#include "engine/run/Outcome.h"

namespace valdmoor {

// kExitOk (0) when the client is current at the end, or a dry run made its plan; kExitUsage (1)
// when the run was refused the settings it was given (a base address that does not end in "/");
// kExitFailure (2) for every other end: a failed run whatever failed, on whichever thread, and a
// hand-over, after which a new build, not this run, would finish the update.
int ExitStatusFor(const RunEnd& end);

}  // namespace valdmoor
