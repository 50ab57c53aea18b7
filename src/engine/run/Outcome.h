#pragma once
// How the parts of an update run say how they ended, one way throughout the engine:
//  - A stage returns a StageResult. Whatever the user must know it has shown itself (a message,
//    the status line) before it returns anything but Done.
//  - Bad data and files that cannot be written raise Exception (Exception.h) wherever they are
//    found. The run's Execute shows the message (ProgressSink::ShowError) and the run ends there,
//    without its end steps. Nothing is raised inside a libcurl callback: the request's Error
//    waits in its Reply, and Perform raises a fault of the program once the transfer returned.
//  - The run as a whole ends with a RunOutcome, which the thread keeps for its owner.
// The process ends at once (std::_Exit) only where that is the behaviour itself: a malformed
// base address, and a sink's CloseLauncher.

namespace valdmoor {

enum class StageResult {
    Done,            // the run goes on
    Failed,          // the run ends with its end steps
    ClosesLauncher,  // a transfer failed: the launcher closes, without the end steps
    HandedOver,      // update.sh hands over to a new build: the run returns at once
};

enum class RunOutcome {
    Current,     // nothing had to be fetched: the status line reads strings[kTextUpToDate]
    Updated,     // every file that had to be fetched arrived: strings[kTextDownloadComplete]
    Failed,      // the client may not be current, and the user was told why
    HandedOver,  // a new launcher build takes over and brings the client up to date
    Planned,     // a dry run found files to fetch and reported them; nothing was fetched
};

}  // namespace valdmoor
