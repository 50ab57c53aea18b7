#pragma once
// One update run: fetch the manifest (and, for a client with keys, check its signature and
// serial: ManifestTrust.h), parse it, replace the launcher when the manifest names
// another build, check the local files, fetch what is missing or changed, record the newest
// timestamp in data.dat, then enable the start buttons again. A dry run (settings.dryRun) stops
// after planning: it reports what it would fetch and writes nothing. The window creates it
// suspended, starts it, and deletes it before the next run; the destructor waits for a running
// Execute.
//
// The run changes what the user sees only through its sink (see ProgressSink.h for which
// thread runs what). Each Execute has a TransferState of its own, so nothing of one run's
// transfers is left for the next. How the run ended is kept as a RunOutcome (Outcome.h).

#include <QStringList>
#include <memory>
#include <vector>

#include "core/Thread.h"
#include "engine/display/ProgressSink.h"
#include "engine/manifest/File.h"
#include "engine/manifest/Manifest.h"
#include "engine/run/ClientFolderLock.h"
#include "engine/run/DownloadSettings.h"
#include "engine/run/Outcome.h"

namespace valdmoor {

class TransferState;

class TDownloaderThread : public TThread {
  public:
    // sink and strings (the current language's texts) are the run's UI side; not owned, they
    // outlive the run. storedTimestamp is read by the run and raised after a successful fetch.
    // Ends the process with exit code 1, after the "Address is not ending..." message, when
    // settings.baseUrl is empty or does not end with "/".
    TDownloaderThread(bool createSuspended, double& storedTimestamp, DownloadSettings settings,
                      ProgressSink& sink, const QStringList& strings);
    ~TDownloaderThread() override;

    // How the run ended, once it has (Finished, or after WaitFor); Failed before that.
    RunOutcome Outcome() const { return FEnd.outcome; }
    // The same with the cause of a failed run, where the run knows one (Outcome.h).
    const RunEnd& End() const { return FEnd; }

  protected:
    void Execute() override;

  private:
    RunOutcome Run(TransferState& run);
    StageResult TakeFolder(TransferState& run);
    void ReleaseFolder(bool succeeded);
    StageResult UpdateFiles(TransferState& run, std::vector<File>& downloads);
    RunOutcome PlanOnly(TransferState& run, EntrySet& entries, const File& self);
    // A quick check trusts timestamps; there is none without a stored one.
    bool QuickCheck() const;
    RunOutcome EndSteps(TransferState& run, RunOutcome outcome);

    DownloadSettings FSettings;
    double& FStoredTimestamp;
    ProgressSink& FSink;
    const QStringList& FStrings;
    RunEnd FEnd;
    // The client folder's lock, held from the start of a run that writes to its end.
    std::unique_ptr<ClientFolderLock> FFolderLock;
};

}  // namespace valdmoor
