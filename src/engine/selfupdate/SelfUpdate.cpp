#include "engine/selfupdate/SelfUpdate.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <vector>

#include "core/Exception.h"
#include "engine/check/Checker.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/display/StringTable.h"
#include "engine/display/WriteFailure.h"
#include "engine/fetch/Failover.h"
#include "engine/fetch/FileUrl.h"
#include "engine/fetch/Requests.h"
#include "engine/fetch/TransferState.h"
#include "engine/manifest/Manifest.h"
#include "engine/selfupdate/UpdateScript.h"

namespace valdmoor {

namespace {

// The stage's list and target belong to this call only, whichever way it is left.
class SelfStage {
  public:
    SelfStage(TransferState& run, const File& self) : run_(run), list_{self, File()} {
        run_.entries.Begin(list_,
                           run_.settings.replaceInPlace ? run_.settings.launcherPath : QString());
        run_.progress.SetReceived(0);
        run_.progress.SetTotal(self.size);
    }
    ~SelfStage() { run_.entries.End(); }
    SelfStage(const SelfStage&) = delete;
    SelfStage& operator=(const SelfStage&) = delete;

  private:
    TransferState& run_;
    std::vector<File> list_;
};

// The build's SHA-256; an Error of kind Disk, "<path>: <reason>", when it cannot be read.
Error StrongDigestOf(const QString& path, Sha256Digest& digest) {
    int error = 0;
    if (Sha256OfFile(QFile::encodeName(path).toStdString(), digest, &error)) return {};
    return Error(ErrorKind::Disk, ErrorText(error), path, error);
}

bool IsCurrent(TransferState& run, const File& self) {
    // A build that is not there yet (a fresh install) is simply different; one that cannot be
    // hashed counts as different too, after its message.
    if (!FileExists(run.settings.launcherPath)) return false;
    Digest running{};
    int readError = 0;
    if (!FileMD5(run.settings.launcherPath, running, run.display.Sink(), &readError)) {
        if (readError != 0) {
            const Error unread(ErrorKind::Disk, ErrorText(readError), run.settings.launcherPath,
                               readError);
            run.display.Message(unread.Text(), ErrorCaption(readError), MessageIcon::None);
        }
        return false;
    }
    if (running != self.digest) return false;
    if (!self.sha256) return true;
    // The strong digest, where the manifest gives one, decides too: an MD5 alone is not proof
    // against a build made to collide with the published one.
    Sha256Digest strong{};
    if (const Error unread = StrongDigestOf(run.settings.launcherPath, strong)) {
        run.display.Message(unread.Text(), ErrorCaption(unread.Errno()), MessageIcon::None);
        return false;
    }
    return strong == *self.sha256;
}

// CURLE_OK when the build arrived whole and was put where the stage wanted it.
CURLcode FetchBuildFrom(TransferState& run, const File& self, const QString& address) {
    SelfStage stage(run, self);
    const bool failedBefore = run.entries.FileFailed();
    CURL* handle = run.sharedHandle.get();
    SetUpRequest(handle, run, RequestKind::File, SelfUrl(handle, address, self.path));
    run.progress.StartClock();
    run.progress.ExpectListed(self.size);
    const CURLcode rc = run.Perform(handle);
    if (rc != CURLE_OK) return rc;
    if (run.entries.Cursor() == 0) {
        run.reply.Fail(
            Error(ErrorKind::Network, QStringLiteral("the reply ended before the build did")));
        return CURLE_PARTIAL_FILE;
    }
    // The build arrived whole and could not replace the old one (its message was shown).
    if (run.entries.FileUnplaced()) {
        run.reply.Fail(Error(ErrorKind::Disk, QStringLiteral("the build was not put in place")));
        return CURLE_WRITE_ERROR;
    }
    // A wrong digest means the build was not put in place: nothing may start or replace it.
    if (run.entries.FileFailed() != failedBefore) {
        run.reply.Fail(Error(ErrorKind::BadData,
                             QStringLiteral("the build that arrived is not the one published")));
        return CURLE_WRITE_ERROR;
    }
    return CURLE_OK;
}

// From the run's addresses in turn, while the one asked fails (Failover.h).
CURLcode FetchBuild(TransferState& run, const File& self) {
    for (;;) {
        const std::optional<AddressedRequest> request = AimRequest(run, self.size);
        if (!request) return CURLE_COULDNT_CONNECT;  // every address was set aside before
        const CURLcode rc = FetchBuildFrom(run, self, run.mirrors.Address(request->at));
        if (SettleRequest(run, *request, rc) != AfterRequest::MovedOn) return rc;
    }
}

StageResult DownloadFailed(TransferState& run, const File& self, CURLcode code) {
    run.display.SetStatus(kTextCouldNotUpdate);
    const QString why =
        run.mirrors.AnyServing() ? run.FailedRequestText(code) : NoAddressLeftText(run);
    run.ShowFailure(ShownPath(self.path) + QLatin1Char('\n') + why, FullCheckAdvice());
    run.display.ApplyFields();
    return StageResult::Failed;
}

// The writer told the player which file and why; the old build stays and the run ends there.
StageResult NotPutInPlace(TransferState& run) {
    run.display.SetStatus(kTextCouldNotUpdate);
    run.display.ApplyFields();
    return StageResult::Failed;
}

StageResult HandOver(TransferState& run, const File& self) {
    run.sharedHandle.reset();

    const QFileInfo launcher(run.settings.launcherPath);
    const QString selfPath = QFileInfo(run.ClientPath(self.path)).absoluteFilePath();
    const QString written = QFileInfo(run.TargetFor(self, true)).absoluteFilePath();
    UpdateScriptPlan plan;
    plan.pid = ::getpid();
    plan.folder = launcher.absolutePath();
    plan.oldBuild = launcher.absoluteFilePath();
    plan.selfPath = selfPath;
    if (written != selfPath && FileExists(written)) plan.newBuild = written;
    plan.scriptPath = plan.folder + QStringLiteral("/update.sh");
    if (const Error unwritten = WriteUpdateScript(plan.scriptPath, UpdateScriptText(plan)))
        throw Exception(unwritten);
    // Not started: the launcher ends all the same, and its next start finds its digest still
    // different and tries again.
    StartUpdateScript(plan.scriptPath);
    // The launcher closes through its normal shutdown; the script waits for it to be gone.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    return StageResult::HandedOver;
}

}  // namespace

bool SelfIsCurrent(TransferState& run, const File& self) {
    if (run.settings.launcherPath.isEmpty()) return true;
    CheckManifestPath(self.path);
    return IsCurrent(run, self);
}

StageResult SelfUpdate(TransferState& run, File self) {
    if (SelfIsCurrent(run, self)) return StageResult::Done;

    run.display.ReportFetchPlan({self});
    run.display.ShowStatus(kTextDownloading, ShownPath(self.path));
    // A build put in place must start: its execute bits are given to the temporary file, before
    // it replaces the old build, so that a file system that refuses them leaves the old one.
    if (run.settings.replaceInPlace) self.executable = true;
    const CURLcode fetched = FetchBuild(run, self);
    if (fetched != CURLE_OK && run.entries.FileUnplaced()) return NotPutInPlace(run);
    if (fetched != CURLE_OK) return DownloadFailed(run, self, fetched);

    if (!run.settings.replaceInPlace) return HandOver(run, self);
    return StageResult::Done;
}

}  // namespace valdmoor
