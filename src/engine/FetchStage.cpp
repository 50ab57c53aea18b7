#include "engine/FetchStage.h"

#include <bzlib.h>
#include <curl/curl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <set>

#include "engine/FileUrl.h"
#include "engine/Planning.h"
#include "engine/Requests.h"
#include "engine/TransferState.h"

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

StageResult Finish(TransferState& run, StringId status) {
    if (run.fileFailed) {  // a file arrived with the wrong digest or was not put in place
        run.display.ShowStatus(kTextCouldNotUpdate);
        return StageResult::Failed;
    }
    run.display.ShowStatus(status);
    return StageResult::Done;
}

StageResult StageFailed(TransferState& run, StageResult result) {
    run.display.ShowStatus(kTextCouldNotUpdate);
    return result;
}

// The game client's folder (appDir joined with runCustom, up to its last separator).
void EnsureClientFolder(TransferState& run) {
    const QString joined =
        run.settings.appDir + QLatin1Char('/') + NativePath(run.settings.runCustom);
    const QString folder = joined.left(joined.lastIndexOf(QLatin1Char('/')));
    if (!QDir().mkpath(folder)) {
        run.display.Message(QStringLiteral("Nie utworzono dla run_custom"), QString(),
                            MessageIcon::Error);
    }
}

// A failed transfer: the file being written is let go and the user told, the status id first
// and the caption once the message has been answered.
StageResult TransferFailed(TransferState& run, const QString& text) {
    run.outputFile.reset();
    run.display.SetStatus(kTextCouldNotUpdate);
    run.display.Message(text, kUnableToDownload, MessageIcon::Error);
    run.display.ApplyFields();
    return StageResult::ClosesLauncher;
}

// One GET on a handle of its own. A reply that ends before the entry's stream did counts as a
// failed request: otherwise the same file would be asked for again and again.
bool FetchLargeFile(TransferState& run, const std::vector<File>& list) {
    const std::size_t at = run.cursor;
    const CurlHandle handle(curl_easy_init());
    if (!handle) return false;
    SetUpRequest(
        handle.get(), run, RequestKind::File,
        LargeFileUrl(handle.get(), run.settings.baseUrl, list[at].path, run.display.Sink()));
    return run.Perform(handle.get()) == CURLE_OK && run.cursor > at;
}

StageResult BatchFailed(TransferState& run) {
    QString& serverText = run.lastServerText;
    if (serverText.startsWith(QLatin1String("Missing"))) {
        // "Missing", one separator, the requested name: show the name without ".bz2".
        serverText = serverText.size() > 12 ? serverText.mid(8, serverText.size() - 12) : QString();
    }
    return TransferFailed(
        run, serverText + QLatin1Char('\n') + run.display.Text(kTextPathIsCaseSensitive));
}

enum class Sent { Ok, TransferFailed, NotSent };

// Posts "files=" and the encoded bzip2 of the list text. body must outlive the request.
Sent SendBatch(TransferState& run, CURL* handle, const QByteArray& listText, QByteArray& body) {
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

StageResult RunBatches(TransferState& run, std::vector<File>& list) {
    CURL* handle = run.sharedHandle.get();
    SetUpRequest(handle, run, RequestKind::Batch, run.settings.baseUrl.toUtf8() + "download.php");

    const std::size_t marker = list.size() - 1;  // never listed
    QByteArray listText;
    QByteArray body;
    std::uint64_t accumulated = 0;
    std::optional<QString> retried;
    std::size_t i = run.cursor;
    while (i < marker) {
        accumulated += static_cast<std::uint64_t>(list[i].size);
        listText += ToUtf8(list[i].path, run.display.Sink()) + ".bz2*";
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
    return Finish(run, kTextDownloadComplete);
}

// Large files one by one while the cursor is on one, then the batches, which end the stage.
StageResult FetchAll(TransferState& run, std::vector<File>& list) {
    while (list[run.cursor].size > LargeFileThreshold) {
        if (!FetchLargeFile(run, list))
            return TransferFailed(run, ShownPath(list[run.cursor].path));
    }
    return RunBatches(run, list);
}

// The stage's list and counters, for the callbacks; the list is let go however the stage ends.
class StageList {
  public:
    StageList(TransferState& run, std::vector<File>& list) : run_(run) {
        run_.list = &list;
        run_.cursor = 0;
        run_.receivedBytes = 0;
        run_.sampleTime = TransferState::Counter();
    }
    ~StageList() { run_.list = nullptr; }
    StageList(const StageList&) = delete;
    StageList& operator=(const StageList&) = delete;

  private:
    TransferState& run_;
};

}  // namespace

bool MakeDirectories(TransferState& run, const std::vector<File>& list) {
    for (const QString& folder : FolderPrefixes(list)) {
        const QString native = run.ClientPath(folder);
        if (DirectoryExists(native)) continue;
        if (::mkdir(QFile::encodeName(native).constData(), 0777) != 0) {
            run.display.Message(native, QString::number(errno), MessageIcon::None);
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

StageResult FetchFiles(TransferState& run, std::vector<File>& list) {
    // A run asked to stop has left planning early: its list was never checked and has no end
    // marker, so nothing in it may be fetched.
    if (run.StopRequested()) return StageFailed(run, StageResult::Failed);
    // No file can be written where its folder is missing.
    if (!MakeDirectories(run, list)) return StageFailed(run, StageResult::ClosesLauncher);
    if (list.empty()) return Finish(run, kTextUpToDate);
    EnsureClientFolder(run);
    run.display.SetTaskbarState(TaskbarState::Normal);

    const StageList stage(run, list);
    run.display.fields.totalPosition = 0;
    run.display.fields.totalMax = run.totalBytes;
    run.display.ApplyFields();
    return FetchAll(run, list);
}

}  // namespace valdmoor
