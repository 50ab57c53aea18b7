#include "FetchStage.h"

#include <bzlib.h>
#include <curl/curl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <memory>
#include <set>

#include "DownloaderThread.h"
#include "EntryWriter.h"
#include "FileUrl.h"
#include "Planning.h"
#include "TransferCallbacks.h"
#include "UnitState.h"

namespace valdmoor {

namespace {

constexpr QLatin1StringView kUnableToDownload("Unable to download...");

bool DirectoryExists(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every folder prefix of every path ("a\b\c.txt" gives "a" and "a\b"), compared code unit by
// code unit, so parents come before their children.
std::set<QString> FolderPrefixes(const std::vector<File>& list) {
    std::set<QString> folders;
    for (const File& entry : list) {
        const qsizetype last = entry.path.lastIndexOf(QLatin1Char('\\'));
        for (qsizetype k = entry.path.indexOf(QLatin1Char('\\')); k > 0 && k <= last;
             k = entry.path.indexOf(QLatin1Char('\\'), k + 1)) {
            folders.insert(entry.path.left(k));
        }
    }
    return folders;
}

FetchResult Finish(TDownloaderThread& run, int statusId) {
    FetchResult result = FetchResult::Success;
    if (run.fileFailed) {  // a file arrived with the wrong digest or was not put in place
        statusId = 3;
        result = FetchResult::FileFailed;
    }
    run.SetStatusId(statusId);
    run.fields.statusText = run.Text(statusId);
    run.ApplyFields();
    return result;
}

FetchResult StageFailed(TDownloaderThread& run) {
    run.SetStatusId(3);
    run.fields.statusText = run.Text(3);
    run.ApplyFields();
    return FetchResult::Failed;
}

// The game client's folder (appDir joined with runCustom, up to its last separator).
void EnsureClientFolder(TDownloaderThread& run) {
    const QString joined =
        run.settings.appDir + QLatin1Char('/') + NativePath(run.settings.runCustom);
    const QString folder = joined.left(joined.lastIndexOf(QLatin1Char('/')));
    if (!QDir().mkpath(folder)) {
        run.Message(QStringLiteral("Nie utworzono dla run_custom"), QString(), MessageIcon::Error);
    }
}

FetchResult LargeFileFailed(TDownloaderThread& run, const std::vector<File>& list) {
    run.outputFile.reset();
    run.SetStatusId(3);
    run.Message(ShownPath(list[run.cursor].path), kUnableToDownload, MessageIcon::Error);
    run.fields.statusText = run.Text(3);
    run.ApplyFields();
    return FetchResult::Failed;
}

struct HandleCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One GET on a handle of its own. A reply that ends before the entry's stream did counts as a
// failed request: otherwise the same file would be asked for again and again.
bool FetchLargeFile(TDownloaderThread& run, const std::vector<File>& list) {
    const std::size_t at = run.cursor;
    const std::unique_ptr<CURL, HandleCleanup> handle(curl_easy_init());
    if (!handle) return false;
    run.currentUrl =
        LargeFileUrl(handle.get(), run.settings.baseUrl, list[at].path, *run.settings.sink);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &run);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, FileWriteCallback);
    curl_easy_setopt(handle.get(), CURLOPT_URL, run.currentUrl.constData());
    ApplyTlsSettings(handle.get(), run.settings.caFile);
    return run.Perform(handle.get()) == CURLE_OK && run.cursor > at;
}

FetchResult BatchFailed(TDownloaderThread& run) {
    run.outputFile.reset();
    run.SetStatusId(3);
    QString& serverText = Unit().lastServerText;
    if (serverText.startsWith(QLatin1String("Missing"))) {
        // "Missing", one separator, the requested name: show the name without ".bz2".
        serverText = serverText.size() > 12 ? serverText.mid(8, serverText.size() - 12) : QString();
    }
    run.Message(serverText + QLatin1Char('\n') + run.Text(17), kUnableToDownload,
                MessageIcon::Error);
    run.fields.statusText = run.Text(3);
    run.ApplyFields();
    return FetchResult::Failed;
}

enum class Sent { Ok, TransferFailed, NotSent };

// Posts "files=" and the encoded bzip2 of the list text. body must outlive the request.
Sent SendBatch(TDownloaderThread& run, CURL* handle, const QByteArray& listText, QByteArray& body) {
    const std::optional<QByteArray> packed =
        CompressBuffer(listText.constData(), static_cast<std::size_t>(listText.size()), 9, 0, 0);
    if (!packed) return Sent::NotSent;
    char* escaped = curl_easy_escape(handle, packed->constData(), static_cast<int>(packed->size()));
    if (escaped == nullptr) return Sent::NotSent;
    body = QByteArray("files=") + escaped;
    curl_free(escaped);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
    return run.Perform(handle) == CURLE_OK ? Sent::Ok : Sent::TransferFailed;
}

FetchResult RunBatches(TDownloaderThread& run, std::vector<File>& list) {
    CURL* handle = Unit().sharedHandle;
    curl_easy_reset(handle);
    run.currentUrl = run.settings.baseUrl.toUtf8() + "download.php";
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &run);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, run.currentUrl.constData());
    ApplyTlsSettings(handle, run.settings.caFile);

    const std::size_t marker = list.size() - 1;  // never listed
    QByteArray listText;
    QByteArray body;
    std::uint64_t accumulated = 0;
    std::optional<QString> retried;
    std::size_t i = run.cursor;
    while (i < marker) {
        accumulated += static_cast<std::uint64_t>(list[i].size);
        listText += ToUtf8(list[i].path, *run.settings.sink) + ".bz2*";
        if (accumulated > BatchSizeLimit || i + 1 == marker) {
            listText.chop(1);
            const Sent sent = SendBatch(run, handle, listText, body);
            accumulated = 0;
            listText.clear();
            if (sent == Sent::NotSent) return BatchFailed(run);
            if (sent == Sent::TransferFailed) {
                // A text in place of a stream: start a new batch at that entry, once per entry.
                if (run.lastDecodeResult == BZ_DATA_ERROR_MAGIC &&
                    retried != list[run.cursor].path) {
                    retried = list[run.cursor].path;
                    i = run.cursor;
                    continue;
                }
                return BatchFailed(run);
            }
            // A reply that ended before the batch's last stream leaves files missing.
            if (run.cursor <= i) return BatchFailed(run);
        }
        ++i;
    }
    return Finish(run, 6);
}

// Large files one by one while the cursor is on one, then the batches, which end the stage.
FetchResult FetchAll(TDownloaderThread& run, std::vector<File>& list) {
    while (list[run.cursor].size > LargeFileThreshold) {
        if (!FetchLargeFile(run, list)) return LargeFileFailed(run, list);
    }
    return RunBatches(run, list);
}

}  // namespace

bool MakeDirectories(TDownloaderThread& run, const std::vector<File>& list) {
    for (const QString& folder : FolderPrefixes(list)) {
        const QString native = run.ClientPath(folder);
        if (DirectoryExists(native)) continue;
        if (::mkdir(QFile::encodeName(native).constData(), 0777) != 0) {
            run.Message(native, QString::number(errno), MessageIcon::None);
            return false;
        }
    }
    return true;
}

std::optional<QByteArray> CompressBuffer(const char* data, std::size_t length, int blockSize,
                                         int verbosity, int workFactor) {
    if (length > UINT_MAX / 2) return std::nullopt;
    // What bzip2 guarantees to be enough for any input.
    const unsigned capacity = static_cast<unsigned>(static_cast<double>(length) * 1.01 + 1) + 600;
    QByteArray packed(static_cast<qsizetype>(capacity), Qt::Uninitialized);
    unsigned packedLength = capacity;
    const int rc =
        BZ2_bzBuffToBuffCompress(packed.data(), &packedLength, const_cast<char*>(data),
                                 static_cast<unsigned>(length), blockSize, verbosity, workFactor);
    if (rc != BZ_OK) return std::nullopt;
    packed.truncate(static_cast<qsizetype>(packedLength));
    return packed;
}

FetchResult FetchFiles(TDownloaderThread& run, std::vector<File>& list) {
    // A run asked to stop has left planning early: its list was never checked and has no end
    // marker, so nothing in it may be fetched.
    if (run.Terminated()) return FetchResult::FileFailed;
    if (!MakeDirectories(run, list)) return StageFailed(run);
    if (list.empty()) return Finish(run, 7);
    EnsureClientFolder(run);
    run.SetTaskbarState(TaskbarState::Normal);

    run.list = &list;
    run.cursor = 0;
    run.receivedBytes = 0;
    run.fields.totalPosition = 0;
    run.fields.totalMax = run.totalBytes;
    run.ApplyFields();

    CURL* shared = Unit().sharedHandle;
    curl_easy_setopt(shared, CURLOPT_WRITEDATA, &run);
    curl_easy_setopt(shared, CURLOPT_WRITEFUNCTION, FileWriteCallback);
    ApplyTlsSettings(shared, run.settings.caFile);
    run.sampleTime = TDownloaderThread::Counter();

    const FetchResult result = FetchAll(run, list);
    run.list = nullptr;
    return result;
}

}  // namespace valdmoor
