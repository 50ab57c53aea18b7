#include "SelfUpdate.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <vector>

#include "CheckerThread.h"
#include "DownloaderThread.h"
#include "EntryWriter.h"
#include "FileUrl.h"
#include "Manifest.h"
#include "StringTable.h"
#include "TransferCallbacks.h"
#include "UnitState.h"
#include "UpdateScript.h"

namespace valdmoor {

namespace {

// The stage's list and target belong to this call only, whichever way it is left.
class SelfStage {
  public:
    SelfStage(TDownloaderThread& run, const File& self) : run_(run), list_{self, File()} {
        run_.list = &list_;
        run_.cursor = 0;
        run_.receivedBytes = 0;
        run_.totalBytes = self.size;
        if (run_.settings.replaceInPlace) run_.selfTarget = run_.settings.launcherPath;
    }
    ~SelfStage() {
        run_.outputFile.reset();
        run_.selfTarget.clear();
        run_.list = nullptr;
    }
    SelfStage(const SelfStage&) = delete;
    SelfStage& operator=(const SelfStage&) = delete;

  private:
    TDownloaderThread& run_;
    std::vector<File> list_;
};

bool IsCurrent(TDownloaderThread& run, const File& self) {
    Digest running{};
    // A build that cannot be hashed counts as different.
    return FileMD5(run.settings.launcherPath, running, *run.settings.sink) &&
           running == self.digest;
}

// True when the build arrived whole and was put where the stage wanted it.
bool FetchBuild(TDownloaderThread& run, const File& self) {
    SelfStage stage(run, self);
    const bool failedBefore = run.fileFailed;
    CURL* handle = Unit().sharedHandle;
    run.currentUrl = SelfUrl(handle, run.settings.baseUrl, self.path);
    curl_easy_setopt(handle, CURLOPT_URL, run.currentUrl.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &run);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
    ApplyTlsSettings(handle, run.settings.caFile);
    run.sampleTime = TDownloaderThread::Counter();
    const CURLcode rc = run.Perform(handle);
    curl_easy_reset(handle);
    // A wrong digest means the build was not put in place: nothing may start or replace it.
    return rc == CURLE_OK && run.cursor > 0 && run.fileFailed == failedBefore;
}

int DownloadFailed(TDownloaderThread& run, const File& self) {
    run.SetStatusId(3);
    run.Message(ShownPath(self.path), QStringLiteral("Unable to download..."), MessageIcon::Error);
    run.fields.statusText = run.Text(3);
    run.ApplyFields();
    return -1;
}

// A build that replaced nothing starts without execute bits: give it those its read bits allow.
void KeepExecutable(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || (st.st_mode & 0111) != 0) return;
    ::chmod(native.constData(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
}

int HandOver(TDownloaderThread& run, const File& self) {
    UnitState& unit = Unit();
    curl_easy_cleanup(unit.sharedHandle);
    unit.sharedHandle = nullptr;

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
    WriteUpdateScript(plan.scriptPath, UpdateScriptText(plan));
    // Not started: the launcher ends all the same, and its next start finds its digest still
    // different and tries again.
    StartUpdateScript(plan.scriptPath);
    // The launcher closes through its normal shutdown; the script waits for it to be gone.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    return 1;
}

}  // namespace

int SelfUpdate(TDownloaderThread& run, File self) {
    if (run.settings.launcherPath.isEmpty()) return 0;
    CheckManifestPath(self.path);
    if (IsCurrent(run, self)) return 0;

    run.SetStatusId(-4);
    run.fields.statusText = WithValue(run.Text(4), ShownPath(self.path));
    run.ApplyFields();
    if (!FetchBuild(run, self)) return DownloadFailed(run, self);

    if (!run.settings.replaceInPlace) return HandOver(run, self);
    KeepExecutable(run.settings.launcherPath);
    return 0;
}

}  // namespace valdmoor
