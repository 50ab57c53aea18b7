#include "engine/run/DownloaderThread.h"

#include <curl/curl.h>

#include <QDir>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "core/Assert.h"
#include "core/Exception.h"
#include "engine/check/Planning.h"
#include "engine/chunks/ChunkStep.h"
#include "engine/chunks/KnownDigests.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/display/RunDisplay.h"
#include "engine/display/WriteFailure.h"
#include "engine/fetch/FetchStage.h"
#include "engine/fetch/FreeSpace.h"
#include "engine/fetch/Requests.h"
#include "engine/fetch/TransferState.h"
#include "engine/manifest/Manifest.h"
#include "engine/manifest/ManifestSource.h"
#include "engine/run/BaseAddress.h"
#include "engine/run/ClientFolderLock.h"
#include "engine/run/ClientFolders.h"
#include "engine/run/StateFile.h"
#include "engine/selfupdate/SelfUpdate.h"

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

// A run that cannot keep a second one out of the folder does not write into it.
StageResult FolderUnavailable(RunDisplay& display, const QString& folder, const Error& error) {
    display.SetStatus(kTextCouldNotUpdate);
    display.Message(QStringLiteral("The folder \"%1\" cannot be locked against a second update at "
                                   "the same time: %2. Install the game into a folder on a local "
                                   "disk that you may read and write.")
                        .arg(QDir::toNativeSeparators(folder), ErrorText(error.Errno())),
                    QStringLiteral("Unable to update"), MessageIcon::Error);
    display.ApplyFields();
    return StageResult::Failed;
}

}  // namespace

TDownloaderThread::TDownloaderThread(bool createSuspended, double& storedTimestamp,
                                     DownloadSettings settings, ProgressSink& sink,
                                     const QStringList& strings)
    : FSettings(std::move(settings)),
      FStoredTimestamp(storedTimestamp),
      FSink(sink),
      FStrings(strings) {
    if (const Error refused = CheckBaseAddress(FSettings.baseUrl)) {
        ShowRefusedAddress(FSink, refused);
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
    Error raised;
    try {
        FEnd.outcome = Run(run);
    } catch (const Exception& error) {
        raised = error.AsError();
    } catch (const std::exception& error) {
        raised = Error(ErrorKind::Internal, QString::fromLocal8Bit(error.what()));
    }
    if (raised) {
        display.ShowError(raised.Text());
        FEnd = {RunOutcome::Failed, raised};
    }
    ReleaseFolder(FEnd.outcome != RunOutcome::Failed);
    // The end steps do not run after an exception, but the window that stays offers another
    // try, and only that.
    if (raised) display.ApplyEndButtons(false);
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
    // so it takes no lock and makes no folder.
    if (!FSettings.dryRun && TakeFolder(run) != StageResult::Done)
        return EndSteps(run, RunOutcome::Failed);
    display.ShowStatus(kTextDownloadingList);

    EntrySet entries;
    File self;
    if (TakeManifest(run, entries, self) != StageResult::Done)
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
            ReleaseFolder(false);
            display.CloseLauncher(kFetchFailedExitCode);
            return RunOutcome::Failed;  // the process has ended, unless the sink is a test's
        case StageResult::Failed:
        case StageResult::HandedOver:
            break;
    }
    return EndSteps(run, RunOutcome::Failed);
}

// While another run writes into the client folder, this one waits, saying so on the status
// line; Failed when the run is asked to stop meanwhile, or, after a message, when the folder
// cannot be locked at all.
StageResult TDownloaderThread::TakeFolder(TransferState& run) {
    FFolderLock = std::make_unique<ClientFolderLock>(FSettings.appDir);
    Error refused = FFolderLock->TryAcquire();
    if (refused.Kind() == ErrorKind::Refused)
        run.display.ShowStatus(kTextWaitingForFolder, QDir::toNativeSeparators(FSettings.appDir));
    while (refused.Kind() == ErrorKind::Refused) {
        if (run.StopRequested()) return StageResult::Failed;
        std::this_thread::sleep_for(kLockRetry);
        refused = FFolderLock->TryAcquire();
    }
    if (!refused) return StageResult::Done;
    FEnd.cause = refused;
    return FolderUnavailable(run.display, FSettings.appDir, refused);
}

// A run that failed leaves no folder it made and did not write into.
void TDownloaderThread::ReleaseFolder(bool succeeded) {
    if (!FFolderLock) return;
    if (!succeeded) FFolderLock->RemoveMadeFolders();
    FFolderLock.reset();
}

namespace {

// The manifest path and MD5 of every entry written to its own path in the client folder.
std::vector<std::pair<QString, Digest>> InPlaceVersions(const TransferState& run,
                                                        const std::vector<File>& list) {
    std::vector<std::pair<QString, Digest>> versions;
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
        if (run.TargetFor(list[i], i == 0) == run.ClientPath(list[i].path))
            versions.emplace_back(list[i].path, list[i].digest);
    return versions;
}

// After a run that left every file current: each file's version with its size and time now. A
// record that cannot be written is only a saving lost (the next update hashes those files).
void RecordVersions(const TransferState& run,
                    const std::vector<std::pair<QString, Digest>>& versions, const QString& path) {
    KnownDigests record;
    for (const auto& [manifestPath, md5] : versions)
        record.Record(manifestPath, run.ClientPath(manifestPath), md5);
    record.Write(path);
}

}  // namespace

// Planning, the fetch stage and data.dat. Once every entry was found current or fetched, what
// was written goes to disk and data.dat records the manifest's newest timestamp (also when
// nothing had to be fetched: a client without data.dat is then not hashed whole at every start;
// and over a stored NaN, which is below nothing and made this run fetch every file: it is not
// fetched whole again at every start). What is stored never goes down.
StageResult TDownloaderThread::UpdateFiles(TransferState& run, std::vector<File>& downloads) {
    const QStringList folders = ClientFolders(FSettings, downloads);
    // Of interrupted large downloads; no other run writes there.
    std::vector<QString> keptBytes = SweepStaleTemporaries(folders, run.workers);
    const std::optional<double> newest = NewestTimestamp(downloads);  // of the whole manifest
    const QString statePath = StateFilePath(FSettings.appDir, FSettings.runCustom);
    const QString digestsPath = KnownDigests::PathBeside(statePath);
    // Only a run that advances data.dat records the versions, and only files to fetch look up
    // the record: a quick check that finds everything current does neither.
    const bool advances = newest && (*newest > FStoredTimestamp || std::isnan(FStoredTimestamp));
    const std::vector<std::pair<QString, Digest>> versions =
        advances ? InPlaceVersions(run, downloads) : std::vector<std::pair<QString, Digest>>();
    CheckLocalFiles(run, downloads, QuickCheck(), FStoredTimestamp);
    OrderForFetch(downloads);
    const KnownDigests known =
        QuickCheck() && !downloads.empty() ? KnownDigests::Read(digestsPath) : KnownDigests();
    // A check asked to stop leaves the list short: nothing is judged from it.
    if (!run.StopRequested()) SweepKeptBytes(keptBytes, FSettings, downloads);
    // Files that do not fit are not asked for from the store either: the fetch below refuses
    // them, saying what is needed and where, before anything arrives.
    const bool fits = !CheckFreeSpace(FSettings.appDir, downloads);
    ChunkStep chunks(run);
    chunks.TrustDigests(&known);
    chunks.KeepDictionaryAt(ChunkStep::DictionaryBeside(statePath));
    if (fits && !run.StopRequested()) chunks.Plan(downloads);
    if (!downloads.empty() && !run.StopRequested())
        run.display.ReportFetchPlan(chunks.AfterReuse(PlannedFiles(downloads)));
    chunks.Fetch(downloads);

    const StageResult result = FetchFiles(run, downloads);
    if (result == StageResult::Done && advances) {
        // Neither can wait for the end steps: the run ends on the spot, saying why.
        if (const Error unsynced = SyncToDisk(folders)) throw Exception(unsynced);
        RecordVersions(run, versions, digestsPath);
        chunks.KeepDictionary();  // one that cannot be kept is fetched again
        if (const Error unwritten = WriteStateFile(statePath, *newest)) throw Exception(unwritten);
        FStoredTimestamp = *newest;
    }
    return result;
}

// The self entry's verdict and the check, as a real run would make them, reported as one plan
// in the order a real run fetches it. Nothing is fetched and nothing is written. The plan is the
// checked list itself, without its end marker, so that a long list is held once, as in a real
// run.
RunOutcome TDownloaderThread::PlanOnly(TransferState& run, EntrySet& entries, const File& self) {
    const bool selfDiffers = !self.path.isEmpty() && !SelfIsCurrent(run, self);
    std::vector<File> plan = std::move(entries);
    CheckLocalFiles(run, plan, QuickCheck(), FStoredTimestamp);
    if (run.StopRequested()) return EndSteps(run, RunOutcome::Failed);
    OrderForFetch(plan);
    ChunkStep chunks(run);
    chunks.Plan(plan);
    if (!plan.empty()) plan.pop_back();  // the end marker
    plan = chunks.AfterReuse(std::move(plan));
    if (selfDiffers) plan.insert(plan.begin(), self);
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
