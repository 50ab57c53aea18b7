#pragma once
// How the engine fails, as one run goes:
//  - A step below a stage returns the one error value (core/Error.h: kind, errno, the path or
//    address, the text; empty is success), or a Result (core/Result.h) when it makes something:
//    the writers (EntryWriter), the folder steps (the lock, MakeFolders, data.dat, serial.dat,
//    the sync), the free-space check, the launcher build's digest and update.sh. Nothing there
//    shows a message or throws.
//  - A stage turns the Error it meets into the message the user reads and returns a
//    StageResult; whatever the user must know it has shown before it returns anything but Done.
//    Where the run cannot go on and no message of the stage's fits (data.dat, serial.dat or
//    update.sh cannot be read or written, the folders cannot be synced), the stage raises the
//    Error as an Exception. Bad manifest data raises one where it is found (the parser, the path
//    checks). Nothing is raised inside a libcurl callback: the request's Error waits in its
//    Reply, and Perform raises a fault of the program once the transfer has returned.
//  - Execute shows an Exception's Error (ProgressSink::ShowError), and the run ends there,
//    without its end steps.
//  - The run as a whole ends with a RunEnd: its RunOutcome and, for a failed run, the Error that
//    ended it where the run knows one. valdmoor-update maps that to its exit status in one
//    function (tools/update/ExitStatus.h).
// The process ends at once (std::_Exit) only where that is the behaviour itself: the launcher
// refusing a malformed base address (TDownloaderThread's constructor), and its window's
// CloseLauncher after a failed transfer. The console's sinks never end it.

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
