#include "engine/DownloaderThread.h"

#include <curl/curl.h>

#include <QDir>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "engine/Assert.h"
#include "engine/ClientFolderLock.h"
#include "engine/ClientFolders.h"
#include "engine/Exception.h"
#include "engine/FetchStage.h"
#include "engine/Manifest.h"
#include "engine/ManifestTrust.h"
#include "engine/Planning.h"
#include "engine/PlayerAdvice.h"
#include "engine/Requests.h"
#include "engine/RunDisplay.h"
#include "engine/SelfUpdate.h"
#include "engine/StateFile.h"
#include "engine/TransferState.h"

namespace valdmoor {

namespace {

// A failed fetch stage closes the launcher with this code.
constexpr int kFetchFailedExitCode = 2;

// text: where and why, or empty when not even a request could be made. The window stays, and
// its Full check tries again.
StageResult ManifestUnavailable(RunDisplay& display, const QString& text) {
    display.SetStatus(kTextCouldNotUpdate);
    display.Message(text.isEmpty() ? text : text + QLatin1Char('\n') + FullCheckAdvice(),
                    QStringLiteral("Unable to download..."), MessageIcon::Error);
    display.ApplyFields();
    return StageResult::Failed;
}

// How often a run that waits for the client folder's lock tries again.
constexpr std::chrono::milliseconds kLockRetry(100);

}  // namespace

TDownloaderThread::TDownloaderThread(bool createSuspended, double& storedTimestamp,
                                     DownloadSettings settings, ProgressSink& sink,
                                     const QStringList& strings)
    : FSettings(std::move(settings)),
      FStoredTimestamp(storedTimestamp),
      FSink(sink),
      FStrings(strings) {
    if (FSettings.baseUrl.isEmpty() || !FSettings.baseUrl.endsWith(QLatin1Char('/'))) {
        FSink.Message(QStringLiteral("Address is not ending with \"/\"! (Did you use Quillmark?)"),
                      QStringLiteral("Error"), MessageIcon::Error);
        std::_Exit(1);
    }
    VALDMOOR_ASSERT(curl_global_init(CURL_GLOBAL_DEFAULT) == 0);
    if (!createSuspended) Start();
}

TDownloaderThread::~TDownloaderThread() {
    Terminate();
    WaitFor();
    curl_global_cleanup();
}

// The run's state lives as long as this call: whichever way the run ends, nothing of its
// transfers outlives it (no handle, no decoder, no temporary file).
void TDownloaderThread::Execute() {
    RunDisplay display(FSink, FStrings);
    TransferState run(FSettings, display, [this] { return Terminated(); });
    try {
        FOutcome = Run(run);
        return;
    } catch (const Exception& error) {
        display.ShowError(error.Message());
    } catch (const std::exception& error) {
        display.ShowError(QString::fromLocal8Bit(error.what()));
    }
    FOutcome = RunOutcome::Failed;
    // The end steps do not run, but the window that stays offers another try, and only that.
    display.ApplyEndButtons(false);
}

// The stages in their order; each one that fails has told the user already.
RunOutcome TDownloaderThread::Run(TransferState& run) {
    RunDisplay& display = run.display;
    run.sharedHandle.reset(curl_easy_init());
    if (!run.sharedHandle) {
        ManifestUnavailable(display, QString());
        return EndSteps(run, RunOutcome::Failed);
    }
    display.SetLabelsVisible(Label::Both, true);
    display.ApplyButtons(false);
    // The bars start empty: what the last run left (full, or where it failed) is not this one's.
    display.fields.filePosition = 0;
    display.fields.totalPosition = 0;
    // One run at a time writes into a client folder; the lock is held to the end of the run
    // (or of the process, when the launcher closes or hands over). A dry run writes nothing,
    // so it takes no lock and leaves no lock file.
    std::unique_ptr<ClientFolderLock> lock;
    if (!FSettings.dryRun) {
        QDir().mkpath(FSettings.appDir);
        lock = std::make_unique<ClientFolderLock>(FSettings.appDir);
        const std::optional<ClientFolderLock::State> locked = WaitForFolder(run, *lock);
        if (!locked) return EndSteps(run, RunOutcome::Failed);  // asked to stop while waiting
        FOwnsFolder = *locked == ClientFolderLock::State::Held;
    }
    display.ShowStatus(kTextDownloadingList);

    if (FetchManifest(run) != StageResult::Done) return EndSteps(run, RunOutcome::Failed);
    const bool signedOnly = !FSettings.manifestKeys.empty();
    if (signedOnly && VerifyManifestSignature(run) != StageResult::Done)
        return EndSteps(run, RunOutcome::Failed);
    EntrySet entries;
    File self;
    ManifestHeader header;
    const StageResult parsed =
        ParseManifest(run.manifestBuffer, entries, self, display.Sink(), &header, &run.workers);
    run.manifestBuffer = QByteArray();  // a long list's body weighs as much as its entries
    if (parsed != StageResult::Done) return EndSteps(run, RunOutcome::Failed);
    if (signedOnly && AcceptManifestSerial(run, header) != StageResult::Done)
        return EndSteps(run, RunOutcome::Failed);
    if (FSettings.dryRun) return PlanOnly(run, entries, self);
    if (!self.path.isEmpty()) {
        const StageResult replaced = SelfUpdate(run, self);
        if (replaced == StageResult::HandedOver) return RunOutcome::HandedOver;
        if (replaced != StageResult::Done) return EndSteps(run, RunOutcome::Failed);
    }
    std::vector<File> downloads = std::move(entries);
    switch (UpdateFiles(run, downloads)) {
        case StageResult::Done:
            return EndSteps(run, downloads.empty() ? RunOutcome::Current : RunOutcome::Updated);
        case StageResult::ClosesLauncher:
            display.CloseLauncher(kFetchFailedExitCode);
            return RunOutcome::Failed;  // the process has ended, unless the sink is a test's
        case StageResult::Failed:
        case StageResult::HandedOver:
            break;
    }
    return EndSteps(run, RunOutcome::Failed);
}

// While another run writes into the client folder, this one waits, saying so on the status
// line; none when the run is asked to stop meanwhile.
std::optional<ClientFolderLock::State> TDownloaderThread::WaitForFolder(TransferState& run,
                                                                        ClientFolderLock& lock) {
    ClientFolderLock::State state = lock.TryAcquire();
    if (state != ClientFolderLock::State::Busy) return state;
    run.display.fields.statusText = QStringLiteral("Waiting for another update of \"%1\" to end...")
                                        .arg(QDir::toNativeSeparators(FSettings.appDir));
    run.display.ApplyFields();
    while (state == ClientFolderLock::State::Busy) {
        if (run.StopRequested()) return std::nullopt;
        std::this_thread::sleep_for(kLockRetry);
        state = lock.TryAcquire();
    }
    return state;
}

StageResult TDownloaderThread::FetchManifest(TransferState& run) {
    RunDisplay& display = run.display;
    run.manifestBuffer.clear();
    SetUpRequest(run.sharedHandle.get(), run, RequestKind::Manifest,
                 (FSettings.baseUrl + QStringLiteral("files.xml")).toLocal8Bit());

    display.SetLabelsVisible(Label::Speed, true);
    display.fields.speedText = QString();
    display.ApplyFields();
    run.sampleTime = TransferState::Counter();
    const CURLcode code = run.Perform(run.sharedHandle.get());
    if (code != CURLE_OK) {
        const QString advice =
            RequestAdvice(code, run.replyStatus, QStringLiteral("the update list"));
        return ManifestUnavailable(display,
                                   run.FailedRequestText(code) +
                                       (advice.isEmpty() ? QString() : QLatin1Char('\n') + advice));
    }
    display.fields.statusText = QString();  // the status id stays
    display.fields.speedText = QString();
    display.SetLabelsVisible(Label::Both, false);
    display.ApplyFields();
    return StageResult::Done;
}

// Planning, the fetch stage and data.dat. Once every entry was found current or fetched, what
// was written goes to disk and data.dat records the manifest's newest timestamp (also when
// nothing had to be fetched: a client without data.dat is then not hashed whole at every start).
// What is stored never goes down.
StageResult TDownloaderThread::UpdateFiles(TransferState& run, std::vector<File>& downloads) {
    const QStringList folders = ClientFolders(FSettings, downloads);
    std::vector<QString> keptBytes;  // of interrupted large downloads; no other run writes there
    if (FOwnsFolder) keptBytes = SweepStaleTemporaries(folders, run.workers);
    const std::optional<double> newest = NewestTimestamp(downloads);  // of the whole manifest
    CheckLocalFiles(run, downloads, QuickCheck(), FStoredTimestamp);
    OrderForFetch(downloads);
    // A check asked to stop leaves the list short: nothing is judged from it.
    if (FOwnsFolder && !run.StopRequested()) SweepKeptBytes(keptBytes, FSettings, downloads);
    if (!downloads.empty() && !run.StopRequested())
        run.display.ReportFetchPlan(PlannedFiles(downloads));

    const StageResult result = FetchFiles(run, downloads);
    if (result == StageResult::Done && newest && *newest > FStoredTimestamp) {
        SyncToDisk(folders);
        WriteStateFile(StateFilePath(FSettings.appDir, FSettings.runCustom), *newest);
        FStoredTimestamp = *newest;
    }
    return result;
}

// The self entry's verdict and the check, as a real run would make them, reported as one plan
// in the order a real run fetches it. Nothing is fetched and nothing is written.
RunOutcome TDownloaderThread::PlanOnly(TransferState& run, EntrySet& entries, const File& self) {
    std::vector<File> plan;
    if (!self.path.isEmpty() && !SelfIsCurrent(run, self)) plan.push_back(self);
    std::vector<File> downloads(entries.begin(), entries.end());
    entries.clear();
    CheckLocalFiles(run, downloads, QuickCheck(), FStoredTimestamp);
    if (run.StopRequested()) return EndSteps(run, RunOutcome::Failed);
    OrderForFetch(downloads);
    for (File& entry : PlannedFiles(downloads)) plan.push_back(std::move(entry));
    run.display.ReportFetchPlan(plan);
    return EndSteps(run, plan.empty() ? RunOutcome::Current : RunOutcome::Planned);
}

bool TDownloaderThread::QuickCheck() const {
    return !FSettings.fullCheck && FStoredTimestamp != 0.0;
}

// Full bars and the start buttons only for a client that is current; a failed run leaves the
// bars empty, its status line saying so, and offers only the full check.
RunOutcome TDownloaderThread::EndSteps(TransferState& run, RunOutcome outcome) {
    RunDisplay& display = run.display;
    const bool current = outcome == RunOutcome::Current || outcome == RunOutcome::Updated;
    run.sharedHandle.reset();
    display.SetLabelsVisible(Label::Both, false);
    display.fields.downloadText = QString();
    display.fields.speedText = QString();
    display.fields.filePosition = current ? 1 : 0;
    display.fields.fileMax = 1;
    display.fields.totalPosition = current ? 1 : 0;
    display.fields.totalMax = 1;
    display.ApplyFields();
    display.SetTaskbarState(TaskbarState::NoProgress);
    display.ApplyEndButtons(current);
    return outcome;
}

}  // namespace valdmoor
