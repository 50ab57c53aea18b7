#pragma once
// The folders of a client that an update run writes into, and what the run does to them as a
// whole: before the check it removes the temporary files a killed run left there, and before
// data.dat records a run it writes all they hold to disk, so that after a power loss data.dat
// never vouches for a file that is not there. Runs on the update run's worker thread, while the
// run holds the client folder's lock (ClientFolderLock.h).

#include <QString>
#include <QStringList>
#include <vector>

#include "core/Error.h"
#include "engine/manifest/File.h"
#include "engine/run/DownloadSettings.h"

namespace valdmoor {

class WorkerPool;

// Native paths: the client folder, every folder of the entries' paths, data.dat's folder and
// the launcher's, each once. A folder reached through a symbolic link counts as where the link
// leads (a data folder moved to another disk is followed).
QStringList ClientFolders(const DownloadSettings& settings, const std::vector<File>& entries);

// Reads each folder once, several folders at a time: removes the temporary files of interrupted
// writes (AtomicFile's names only) and returns the kept bytes of interrupted large downloads
// (KeptBytes.h) it found, native paths, for SweepKeptBytes once the check has decided.
// The folders are read on pool's threads.
std::vector<QString> SweepStaleTemporaries(const QStringList& folders, WorkerPool& pool);

// Of the kept bytes found, those of an entry still to be fetched (a large one in toFetch, as
// planning leaves it) stay, to be continued; every other one goes, so that bytes of files no
// longer published or already current never pile up.
void SweepKeptBytes(const std::vector<QString>& found, const DownloadSettings& settings,
                    const std::vector<File>& toFetch);

// One syncfs per file system that holds one of the folders; folders that do not exist are
// skipped. An Error of kind Disk naming the folder and the reason when the system cannot do it.
[[nodiscard]] Error SyncToDisk(const QStringList& folders);

}  // namespace valdmoor
