#include "DownloaderThread.h"

#include <bzlib.h>

#include <chrono>
#include <cstdlib>

#include "Assert.h"
#include "EntryWriter.h"
#include "Exception.h"
#include "FetchStage.h"
#include "Manifest.h"
#include "Planning.h"
#include "SelfUpdate.h"
#include "StateFile.h"
#include "TransferCallbacks.h"
#include "UnitState.h"

namespace valdmoor {

namespace {

// Thrown by CloseLauncher when the sink let the run go on; Execute ends quietly on it.
struct RunClosed {};

using Clock = std::chrono::steady_clock;

}  // namespace

TDownloaderThread::TDownloaderThread(bool createSuspended, double& storedTimestamp,
                                     DownloadSettings runSettings)
    : settings(std::move(runSettings)), storedTimestamp(storedTimestamp) {
    if (settings.baseUrl.isEmpty() || !settings.baseUrl.endsWith(QLatin1Char('/'))) {
        Message(QStringLiteral("Address is not ending with \"/\"! (Did you use Quillmark?)"),
                QStringLiteral("Error"), MessageIcon::Error);
        std::_Exit(1);
    }
    VALDMOOR_ASSERT(curl_global_init(CURL_GLOBAL_DEFAULT) == 0);
    ticksPerSecond = Clock::period::den / Clock::period::num;
    bz_stream& stream = Unit().bzStream;
    stream.bzalloc = nullptr;
    stream.bzfree = nullptr;
    stream.opaque = nullptr;
    if (!createSuspended) Start();
}

TDownloaderThread::~TDownloaderThread() {
    Terminate();
    WaitFor();
    curl_global_cleanup();
}

// --- progress sink ---

void TDownloaderThread::ApplyFields() {
    if (settings.sink == nullptr) return;
    Synchronize([this] { settings.sink->ApplyFields(fields); });
}

void TDownloaderThread::ApplyButtons() {
    if (settings.sink == nullptr) return;
    const bool enabled = buttonsEnabled;
    Synchronize([this, enabled] { settings.sink->ApplyButtons(enabled); });
}

void TDownloaderThread::SetLabelsVisible(Label which, bool visible) {
    if (settings.sink == nullptr) return;
    Synchronize([this, which, visible] { settings.sink->SetLabelsVisible(which, visible); });
}

void TDownloaderThread::SetStatusId(int id) {
    if (settings.sink == nullptr) return;
    Synchronize([this, id] { settings.sink->SetStatusId(id); });
}

void TDownloaderThread::SetTaskbarState(TaskbarState state) {
    if (settings.sink == nullptr) return;
    Synchronize([this, state] { settings.sink->SetTaskbarState(state); });
}

std::int64_t TDownloaderThread::TotalMax() {
    std::int64_t max = 0;
    if (settings.sink != nullptr) Synchronize([this, &max] { max = settings.sink->TotalMax(); });
    return max;
}

void TDownloaderThread::CloseLauncher(int exitCode) {
    if (settings.sink != nullptr)
        Synchronize([this, exitCode] { settings.sink->CloseLauncher(exitCode); });
    throw RunClosed{};
}

void TDownloaderThread::Message(const QString& text, const QString& caption, MessageIcon icon) {
    if (settings.sink != nullptr) settings.sink->Message(text, caption, icon);
}

QString TDownloaderThread::Text(int index) const {
    QString text;
    Synchronize([this, index, &text] {
        const QStringList* strings = settings.strings;
        if (strings != nullptr && index >= 0 && index < strings->size()) text = strings->at(index);
    });
    return text;
}

std::int64_t TDownloaderThread::Counter() {
    return Clock::now().time_since_epoch().count();
}

QString TDownloaderThread::ClientPath(const QString& manifestPath) const {
    const QString native = NativePath(manifestPath);
    if (settings.appDir.isEmpty()) return native;
    if (settings.appDir.endsWith(QLatin1Char('/'))) return settings.appDir + native;
    return settings.appDir + QLatin1Char('/') + native;
}

QString TDownloaderThread::TargetFor(const File& entry, bool firstOfStage) const {
    if (firstOfStage && !selfTarget.isEmpty()) return selfTarget;
    const QString target = ClientPath(entry.path);
    if (firstOfStage && !settings.launcherName.isEmpty() && entry.path == settings.launcherName)
        return target + QStringLiteral(".new");
    return target;
}

CURLcode TDownloaderThread::Perform(CURL* handle) {
    pendingError = nullptr;
    const CURLcode result = curl_easy_perform(handle);
    if (pendingError) {
        std::exception_ptr error = pendingError;
        pendingError = nullptr;
        std::rethrow_exception(error);
    }
    return result;
}

// --- the run ---

void TDownloaderThread::Execute() {
    try {
        Run();
    } catch (const RunClosed&) {
    } catch (const Exception& error) {
        ShowError(error.Message());
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
    ReleaseTransferState();
}

void TDownloaderThread::ShowError(const QString& message) {
    if (settings.sink == nullptr) return;
    Synchronize([this, &message] { settings.sink->ShowError(message); });
}

// Whatever way the run ended, nothing of its transfers outlives it: no handle, no decoder, no
// temporary file.
void TDownloaderThread::ReleaseTransferState() {
    UnitState& unit = Unit();
    if (unit.sharedHandle != nullptr) {
        curl_easy_cleanup(unit.sharedHandle);
        unit.sharedHandle = nullptr;
    }
    BZ2_bzDecompressEnd(&unit.bzStream);
    outputFile.reset();
    list = nullptr;
}

void TDownloaderThread::Run() {
    Unit().sharedHandle = curl_easy_init();
    if (Unit().sharedHandle == nullptr) {
        ManifestUnavailable();
        EndSteps();
        return;
    }
    SetLabelsVisible(Label::Both, true);
    buttonsEnabled = false;
    ApplyButtons();
    SetStatusId(8);
    fields.statusText = Text(8);
    ApplyFields();

    if (!FetchManifest()) {
        EndSteps();
        return;
    }
    EntrySet entries;
    File self;
    if (!ParseManifest(manifestBuffer, entries, self, *settings.sink)) {
        EndSteps();
        return;
    }
    if (!self.path.isEmpty()) {
        const int selfResult = SelfUpdate(*this, self);
        if (selfResult == 1) return;
        if (selfResult == -1) {
            EndSteps();
            return;
        }
    }
    std::vector<File> downloads(entries.begin(), entries.end());
    entries.clear();
    UpdateFiles(downloads);
    EndSteps();
}

bool TDownloaderThread::FetchManifest() {
    CURL* handle = Unit().sharedHandle;
    currentUrl = (settings.baseUrl + QStringLiteral("files.xml")).toLocal8Bit();
    manifestBuffer.clear();
    curl_easy_setopt(handle, CURLOPT_URL, currentUrl.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ManifestWriteCallback);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    ApplyTlsSettings(handle, settings.caFile);

    SetLabelsVisible(Label::Speed, true);
    fields.speedText = QString();
    ApplyFields();
    sampleTime = Counter();
    CURLcode result;
    try {
        result = Perform(handle);
    } catch (...) {
        curl_easy_reset(handle);
        throw;
    }
    curl_easy_reset(handle);
    if (result != CURLE_OK) {
        ManifestUnavailable();
        return false;
    }
    fields.statusText = QString();
    fields.speedText = QString();
    SetLabelsVisible(Label::Both, false);
    ApplyFields();
    return true;
}

void TDownloaderThread::ManifestUnavailable() {
    SetStatusId(3);
    Message(QString(), QStringLiteral("Unable to download..."), MessageIcon::Error);
    fields.statusText = Text(3);
    ApplyFields();
}

void TDownloaderThread::UpdateFiles(std::vector<File>& downloads) {
    const bool quick = !settings.fullCheck && storedTimestamp != 0.0;
    CheckLocalFiles(*this, downloads, quick, storedTimestamp);
    OrderForFetch(downloads);
    const std::optional<double> newest = NewestTimestamp(downloads);

    FetchResult result = FetchFiles(*this, downloads);
    if (result == FetchResult::Success && fileFailed) result = FetchResult::FileFailed;
    switch (result) {
        case FetchResult::Success:
            // With nothing fetched there is no newest timestamp, and what is stored stays.
            if (newest && *newest > storedTimestamp) {
                WriteStateFile(StateFilePath(settings.appDir, settings.runCustom), *newest);
                storedTimestamp = *newest;
            }
            break;
        case FetchResult::FileFailed:
            SetStatusId(3);
            fields.statusText = Text(3);
            ApplyFields();
            break;
        case FetchResult::Failed:
            CloseLauncher(2);
    }
}

void TDownloaderThread::EndSteps() {
    UnitState& unit = Unit();
    if (unit.sharedHandle != nullptr) {
        curl_easy_cleanup(unit.sharedHandle);
        unit.sharedHandle = nullptr;
    }
    SetLabelsVisible(Label::Both, false);
    fields.downloadText = QString();
    fields.speedText = QString();
    fields.filePosition = 1;
    fields.fileMax = 1;
    fields.totalPosition = 1;
    fields.totalMax = 1;
    ApplyFields();
    SetTaskbarState(TaskbarState::NoProgress);
    buttonsEnabled = true;
    ApplyButtons();
}

}  // namespace valdmoor
