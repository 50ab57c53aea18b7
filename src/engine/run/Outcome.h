#pragma once
// How the engine fails, as one run goes:
//  - What fails below a stage (a writer, a folder step, the lock, the free-space check, the
//    self-update's files) returns an Error (core/Error.h): kind, errno, path, text. An empty
//    Error is success.
//  - A stage turns the Error it meets into the message the user reads and returns a
//    StageResult; whatever the user must know it has shown before it returns anything but Done.
//  - Bad manifest data and a file of the run's own that cannot be written (data.dat,
//    serial.dat, update.sh) raise Exception, which carries its Error across the stage boundary;
//    the run's Execute shows it (ProgressSink::ShowError) and the run ends there, without its end
//    steps. Raised inside a libcurl callback, it waits in the run's state until the transfer has
//    returned.
//  - The run as a whole ends with a RunEnd: its RunOutcome and, for a failed run, the Error that
//    ended it where the run knows one. valdmoor-update maps that to its exit status in one
//    function (tools/update/ExitStatus.h).
// The process ends at once (std::_Exit) only where that is the behaviour itself: the launcher's
// window refusing a malformed base address, and its CloseLauncher after a failed transfer.

#include "core/Error.h"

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

// How a run ended, for its owner.
struct RunEnd {
    RunOutcome outcome = RunOutcome::Failed;
    // What ended a failed run, where the run knows it (an Exception's Error, the folder's lock);
    // empty when a stage ended it, having shown its own message.
    Error cause;
};

}  // namespace valdmoor
