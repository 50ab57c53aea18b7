#pragma once
// One update run: fetch and parse the manifest, replace the launcher when the manifest names
// another build, check the local files, fetch what is missing or changed, record the newest
// timestamp in data.dat, then enable the start buttons again. The window creates it suspended,
// starts it, and deletes it before the next run; the destructor waits for a running Execute.
//
// The run changes what the user sees only through settings.sink (see ProgressSink.h for which
// thread runs what).

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "DownloadSettings.h"
#include "Fields.h"
#include "File.h"
#include "ProgressSink.h"
#include "Thread.h"

namespace valdmoor {

class EntryWriter;

class TDownloaderThread : public TThread {
  public:
    // Ends the process with exit code 1, after the "Address is not ending..." message, when
    // settings.baseUrl is empty or does not end with "/".
    TDownloaderThread(bool createSuspended, double& storedTimestamp, DownloadSettings settings);
    ~TDownloaderThread() override;

    // --- state the stages and the transfer callbacks share (one run, the worker thread) ---
    DownloadSettings settings;
    double& storedTimestamp;
    std::int64_t ticksPerSecond = 0;
    std::int64_t sampleTime = 0;
    std::int64_t nowTime = 0;
    bool buttonsEnabled = false;
    std::vector<File>* list = nullptr;  // download list of the current stage
    std::size_t cursor = 0;             // entry being written (index into *list)
    int lastDecodeResult = 0;
    std::unique_ptr<EntryWriter> outputFile;  // file being written; null when none
    QByteArray currentUrl;
    QByteArray manifestBuffer;
    std::int64_t receivedBytes = 0;
    std::int64_t totalBytes = 0;
    std::int64_t sampleBytes = 0;
    Fields fields;
    // Set when a file arrived with the wrong digest or could not be put in place: the run then
    // ends on strings[3] and data.dat is not advanced.
    bool fileFailed = false;
    // Set by the self-update while it fetches the build that replaces settings.launcherPath in
    // place: the first entry of that stage is written here (TargetFor); empty otherwise.
    QString selfTarget;
    // An error raised inside a libcurl callback, which must not unwind through libcurl; Perform
    // throws it once the transfer has returned.
    std::exception_ptr pendingError;

    // --- the progress sink, from the worker thread ---
    void ApplyFields();   // waits for the UI thread
    void ApplyButtons();  // waits
    void SetLabelsVisible(Label which, bool visible);
    void SetStatusId(int id);
    void SetTaskbarState(TaskbarState state);
    std::int64_t TotalMax();
    // Asks the sink to end the process; a sink that returns (a test's) ends the run instead:
    // Execute stops without its end steps.
    [[noreturn]] void CloseLauncher(int exitCode);
    void Message(const QString& text, const QString& caption, MessageIcon icon);  // this thread
    // strings[index], read on the UI thread (which owns the list); empty when the list is shorter.
    QString Text(int index) const;

    static std::int64_t Counter();  // the high-resolution counter, in ticks of ticksPerSecond

    // Native path of a manifest path inside the client folder (settings.appDir).
    QString ClientPath(const QString& manifestPath) const;
    // Native path a downloaded entry is written to: the first entry of a stage whose path is the
    // launcher's own file name goes beside it as that name + ".new" (or to selfTarget when that
    // is set); every other entry to its own path.
    QString TargetFor(const File& entry, bool firstOfStage) const;

    // curl_easy_perform on handle; rethrows what a callback left in pendingError.
    CURLcode Perform(CURL* handle);

  protected:
    void Execute() override;

  private:
    void Run();
    bool FetchManifest();
    void ManifestUnavailable();
    void UpdateFiles(std::vector<File>& downloads);
    void EndSteps();
    void ShowError(const QString& message);
    void ReleaseTransferState();
};

}  // namespace valdmoor
