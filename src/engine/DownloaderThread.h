#pragma once
// One update run: fetch and parse the manifest, replace the launcher when the manifest names
// another build, check the local files, fetch what is missing or changed, record the newest
// timestamp in data.dat, then enable the start buttons again. The window creates it suspended,
// starts it, and deletes it before the next run; the destructor waits for a running Execute.
//
// The run changes what the user sees only through settings.sink (see ProgressSink.h for which
// thread runs what).

#include <QByteArray>
#include <QString>
#include <cstdint>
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

    // --- the progress sink, from the worker thread ---
    void ApplyFields();                        // waits for the UI thread
    void ApplyButtons();                       // waits
    void SetLabelsVisible(Label which, bool visible);
    void SetStatusId(int id);
    void SetTaskbarState(TaskbarState state);
    std::int64_t TotalMax();
    [[noreturn]] void CloseLauncher(int exitCode);
    void Message(const QString& text, const QString& caption, MessageIcon icon);
    const QString& Text(int index) const;  // strings[index]; empty when the list is shorter

    static std::int64_t Counter();  // the high-resolution counter, in ticks of ticksPerSecond

    // Folder a manifest path resolves in, and the native path of a manifest path inside it.
    QString ClientPath(const QString& manifestPath) const;

protected:
    void Execute() override;

private:
    void Run();
    bool FetchManifest();
    void EndSteps();
};

}  // namespace valdmoor
