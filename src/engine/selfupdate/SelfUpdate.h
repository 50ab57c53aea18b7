#pragma once
// Replacing the launcher's own build when the manifest's self entry names another one. Runs on
// the update run's worker thread, before planning; the window changes only through the run's
// display.

#include "engine/manifest/File.h"
#include "engine/run/Outcome.h"

namespace valdmoor {

class TransferState;

// Compares run.settings.launcherPath's MD5 with self's digest (no launcherPath: nothing to do)
// and, when they differ, fetches the new build (base address + the self path with "/", all
// percent-encoded, + ".bz2") on the run's shared handle.
//  - settings.replaceInPlace: the build is moved into launcherPath's place once it arrived
//    whole with the right digest (its permission bits kept, and an execute bit wherever it has
//    a read bit, given before it replaces anything); nothing is restarted. A build that cannot
//    be put in place so (a file system that refuses the bits) leaves the old one, after the
//    writer's message naming the file and the reason: Failed.
//  - otherwise: update.sh in the launcher's folder hands over to the new build, which it starts
//    once this process has ended; the run's shared handle is released.
// Done: the build is current or was replaced in place, the run goes on. HandedOver: update.sh
// has been started and the run must return at once. Failed: the new build did not arrive
// intact, the user was told. Throws Exception for a self path that leaves the client folder and
// when update.sh cannot be written.
// Before it fetches, the build is reported as the stage's plan (ReportFetchPlan).
StageResult SelfUpdate(TransferState& run, File self);

// True when the self entry asks for nothing: no launcherPath, or a build with self's digest.
// Throws Exception for a self path that leaves the client folder.
bool SelfIsCurrent(TransferState& run, const File& self);

}  // namespace valdmoor
