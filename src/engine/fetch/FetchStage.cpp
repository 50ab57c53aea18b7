#include "engine/fetch/FetchStage.h"

#include <bzlib.h>
#include <curl/curl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <set>
#include <thread>

#include "engine/display/PlayerAdvice.h"
#include "engine/display/WriteFailure.h"
#include "engine/fetch/Failover.h"
#include "engine/fetch/FileUrl.h"
#include "engine/fetch/FreeSpace.h"
#include "engine/fetch/KeptBytes.h"
#include "engine/fetch/LargeFile.h"
#include "engine/fetch/Requests.h"
#include "engine/fetch/TransferCallbacks.h"
#include "engine/fetch/TransferState.h"
#include "engine/run/MakeFolders.h"

namespace valdmoor {

namespace {

bool DirectoryExists(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

StageResult Finish(TransferState& run, StringId status) {
    if (run.entries.FileFailed()) {  // a file arrived with the wrong digest or was not put in place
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

// The game client's folder (appDir joined with runCustom, up to its last separator). One that
// cannot be made is reported with the folder that could not be made and why, and the stage goes on.
void EnsureClientFolder(TransferState& run) {
    const QString joined =
        run.settings.appDir + QLatin1Char('/') + NativePath(run.settings.runCustom);
    const QString folder = joined.left(joined.lastIndexOf(QLatin1Char('/')));
    if (const Error unmade = MakeFolders(folder)) {
        run.display.Message(QStringLiteral("Nie utworzono dla run_custom\n") + unmade.Text(),
                            QString(), MessageIcon::Error);
    }
}

// A reply that ended before the streams it should carry (CURLE_PARTIAL_FILE, with its reason).
CURLcode EndedEarly(TransferState& run) {
    run.reply.Fail(
        Error(ErrorKind::Network, QStringLiteral("the reply ended before its last file")));
    return CURLE_PARTIAL_FILE;
}

// A failed transfer: the file being written is let go and the user told once (what a callback
// found, or text), the status id first and the caption once the message has been answered. The
// launcher closes next, so the message ends on starting it again.
StageResult TransferFailed(TransferState& run, const QString& text) {
    run.entries.DropWriter();
    run.display.SetStatus(kTextCouldNotUpdate);
    run.ShowFailure(text, StartAgainAdvice());
    run.display.ApplyFields();
    return StageResult::ClosesLauncher;
}

// Where and why a request failed, and what the player can do about it.
QString RequestFailure(const TransferState& run, CURLcode code) {
    const QString advice = RequestAdvice(code, run.reply.Status(), QStringLiteral("this file"));
    const QString text = run.FailedRequestText(code);
    return advice.isEmpty() ? text : text + QLatin1Char('\n') + advice;
}

// The transfer broke off (the connection dropped or was refused, the server stalled) rather
// than the reply being wrong: worth asking again for the rest.
bool BrokeOff(CURLcode code) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
            return true;
        default:
            return false;
    }
}

// One GET on a handle of its own, for the rest of what is kept. A reply that ends before the
// entry's stream did counts as a failed request (*brokeOff stays false): otherwise the same
// file would be asked for again and again.
CURLcode FetchLargeFile(TransferState& run, const std::vector<File>& list, const QString& address,
                        bool* brokeOff) {
    const std::size_t at = run.entries.Cursor();
    *brokeOff = false;
    const CurlHandle handle(curl_easy_init());
    if (!handle) return CURLE_FAILED_INIT;
    SetUpRequest(handle.get(), run, RequestKind::File,
                 LargeFileUrl(handle.get(), address, list[at].path, run.display.Sink()));
    run.resume.Begin(handle.get(), run.TargetFor(list[at], at == 0), list[at]);
    run.progress.ExpectListed(list[at].size);
    const CURLcode code = run.Perform(handle.get());
    run.resume.End(run.entries.Cursor() > at, code, run.reply.Status());
    if (code == CURLE_OK && run.entries.Cursor() <= at) return EndedEarly(run);
    *brokeOff = BrokeOff(code);
    return code;
}

// Waits before the next attempt; false when the run was asked to stop meanwhile.
bool PauseBeforeRetry(TransferState& run, int milliseconds) {
    constexpr int kSlice = 50;
    for (int waited = 0; waited < milliseconds; waited += kSlice) {
        if (run.StopRequested()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSlice, milliseconds)));
    }
    return !run.StopRequested();
}

// The entry at the cursor is written afresh by the next request, and the stage's count goes
// back to where the entry began; the stage's first entry is opened again by its reply, as it
// was the first time. False when its file cannot be made again.
bool RestartEntry(TransferState& run, std::int64_t entryStart) {
    run.progress.SetReceived(entryStart);
    if (entryStart == 0) {
        run.entries.OpenWithNextReply();
        return true;
    }
    return !run.entries.Reopen();
}

// The large entry at the cursor from the address at, asked for again after each pause of
// settings.retryPausesMs while its transfer breaks off (each time for the rest of what has
// arrived, or from its first byte when the kept bytes did not fit), unless another address can
// be asked instead. Every attempt writes the file afresh from the bytes kept and those
// arriving.
CURLcode FetchLargeFileWithRetries(TransferState& run, const std::vector<File>& list,
                                   std::size_t at) {
    const std::int64_t entryStart = run.progress.Received();
    for (std::size_t attempt = 0;; ++attempt) {
        if (attempt > 0 && !RestartEntry(run, entryStart)) return CURLE_WRITE_ERROR;
        bool brokeOff = false;
        const CURLcode code = FetchLargeFile(run, list, run.mirrors.Address(at), &brokeOff);
        if (code == CURLE_OK || !(brokeOff || run.resume.StartsOver())) return code;
        if (brokeOff && run.mirrors.CanMoveFrom(at)) return code;
        const std::optional<int> pause = run.resume.PauseBefore(attempt + 1);
        if (!pause || !PauseBeforeRetry(run, *pause)) return code;
    }
}

// Every address has been set aside: the message names each one and why.
StageResult NoAddressLeft(TransferState& run) {
    run.reply.TakeNotice();
    return TransferFailed(run, NoAddressLeftText(run));
}

// The service sent a text where the streams should be: "Missing <name>" from download.php (with
// status 404 when the batch's first name was missing), or any other text with status 200.
bool TextInPlaceOfStreams(TransferState& run, CURLcode code) {
    if (code != CURLE_HTTP_RETURNED_ERROR) return run.reply.TextCame();
    if (!run.reply.RefusedText().startsWith("Missing")) return false;
    run.reply.SetServerText(QString::fromLocal8Bit(run.reply.RefusedText()));
    return true;
}

// A text from the service is shown as the launcher always showed it, with the hint that paths
// are case-sensitive; any other failure says where and why.
StageResult BatchFailed(TransferState& run, CURLcode code) {
    if (!TextInPlaceOfStreams(run, code)) return TransferFailed(run, RequestFailure(run, code));
    QString serverText = run.reply.ServerText();
    if (serverText.startsWith(QLatin1String("Missing"))) {
        // "Missing", one separator, the requested name: show the name without ".bz2", as a path
        // is shown everywhere else.
        serverText = serverText.size() > 12 ? ShownPath(serverText.mid(8, serverText.size() - 12))
                                            : QString();
    }
    return TransferFailed(
        run, serverText + QLatin1Char('\n') + run.display.Text(kTextPathIsCaseSensitive));
}

// Posts "files=" and the encoded bzip2 of the list text. body must outlive the request.
CURLcode SendBatch(TransferState& run, CURL* handle, const QByteArray& listText, QByteArray& body) {
    const std::optional<QByteArray> packed =
        CompressBuffer(listText.constData(), static_cast<std::size_t>(listText.size()), 9, 0, 0);
    char* escaped =
        packed ? curl_easy_escape(handle, packed->constData(), static_cast<int>(packed->size()))
               : nullptr;
    if (escaped == nullptr) {  // nothing was sent, so nothing came back
        run.reply.NotSent(
            Error(ErrorKind::Internal, QStringLiteral("the list of files could not be packed")));
        return CURLE_OUT_OF_MEMORY;
    }
    body = QByteArray("files=") + escaped;
    curl_free(escaped);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
    return run.Perform(handle);
}

// A batch is sent once its streams pass the size limit, or its list reaches the most names or
// bytes download.php is asked for at once (a game of many small files or of long names).
bool BatchIsFull(std::uint64_t accumulated, std::size_t names, qsizetype listBytes) {
    return accumulated > BatchSizeLimit || names >= BatchNameLimit ||
           std::size_t(listBytes) >= BatchListLimit;
}

StageResult RunBatches(TransferState& run, std::vector<File>& list) {
    CURL* handle = run.sharedHandle.get();

    const std::size_t marker = list.size() - 1;  // never listed
    QByteArray listText;
    QByteArray body;
    std::uint64_t accumulated = 0;
    std::size_t names = 0;
    std::optional<QString> retried;
    std::size_t i = run.entries.Cursor();
    while (i < marker) {
        accumulated += static_cast<std::uint64_t>(list[i].size);
        listText += ToUtf8(list[i].path, run.display.Sink()) + ".bz2*";
        ++names;
        if (BatchIsFull(accumulated, names, listText.size()) || i + 1 == marker) {
            listText.chop(1);
            const std::optional<AddressedRequest> request =
                AimRequest(run, std::int64_t(accumulated));
            if (!request) return NoAddressLeft(run);
            SetUpRequest(handle, run, RequestKind::Batch,
                         run.mirrors.Address(request->at).toUtf8() + "download.php");
            run.progress.ExpectListed(std::int64_t(accumulated));
            CURLcode sent = SendBatch(run, handle, listText, body);
            accumulated = 0;
            names = 0;
            listText.clear();
            // A text in place of a stream: start a new batch at that entry, once per entry.
            const std::size_t cursor = run.entries.Cursor();
            if (sent != CURLE_OK && TextInPlaceOfStreams(run, sent) &&
                retried != list[cursor].path) {
                retried = list[cursor].path;
                i = cursor;
                continue;
            }
            // A reply that ended before the batch's last stream leaves files missing.
            if (sent == CURLE_OK && cursor <= i) sent = EndedEarly(run);
            switch (SettleRequest(run, *request, sent)) {
                case AfterRequest::Delivered:
                    break;
                case AfterRequest::MovedOn:
                    // What did not arrive is asked of another address, from the first entry
                    // that is not in place, which the next reply opens afresh.
                    if (cursor > i) break;
                    run.entries.OpenWithNextReply();
                    i = cursor;
                    continue;
                case AfterRequest::NoneLeft:
                    return NoAddressLeft(run);
                case AfterRequest::Failed:
                    return BatchFailed(run, sent);
            }
        }
        ++i;
    }
    return Finish(run, kTextDownloadComplete);
}

// Large files one by one while the cursor is on one, then the batches, which end the stage.
StageResult FetchAll(TransferState& run, std::vector<File>& list) {
    while (list[run.entries.Cursor()].size > LargeFileThreshold) {
        const std::size_t entry = run.entries.Cursor();
        const std::int64_t entryStart = run.progress.Received();
        const std::optional<AddressedRequest> request = AimRequest(run, list[entry].size);
        if (!request) return NoAddressLeft(run);
        const CURLcode code = FetchLargeFileWithRetries(run, list, request->at);
        switch (SettleRequest(run, *request, code)) {
            case AfterRequest::Delivered:
                break;
            case AfterRequest::MovedOn:
                if (run.entries.Cursor() == entry && !RestartEntry(run, entryStart))
                    return TransferFailed(run, QString());
                break;
            case AfterRequest::NoneLeft:
                return NoAddressLeft(run);
            case AfterRequest::Failed:
                return TransferFailed(run, ShownPath(list[run.entries.Cursor()].path) +
                                               QLatin1Char('\n') + RequestFailure(run, code));
        }
    }
    return RunBatches(run, list);
}

// Whether the stage puts aside a file with the wrong digest, to ask another address for it.
void CollectDamaged(TransferState& run) {
    run.entries.CollectDamaged(run.mirrors.Count() > 1);
}

// The files that arrived with the wrong digest from an address since set aside, asked of the
// others as a list of their own (large ones first, an end marker last), until none is left or
// the stage fails. Each round sets at least one address aside, so there are fewer rounds than
// addresses.
StageResult FetchDamagedAgain(TransferState& run, StageResult result, std::vector<File>& again) {
    while (result == StageResult::Done && run.entries.DamagedCount() > 0) {
        again = run.entries.TakeDamaged();
        std::stable_partition(again.begin(), again.end(),
                              [](const File& entry) { return entry.size > LargeFileThreshold; });
        std::int64_t bytes = 0;
        for (const File& entry : again) bytes += entry.size;
        run.progress.SetTotal(run.progress.Total() + bytes);
        run.display.fields.totalMax = run.progress.Total();
        again.emplace_back();  // the end marker
        run.entries.Begin(again);
        CollectDamaged(run);
        result = FetchAll(run, again);
    }
    return result;
}

// The stage's list and counters, for the callbacks; the list is let go however the stage ends.
class StageList {
  public:
    StageList(TransferState& run, std::vector<File>& list) : run_(run) {
        run_.entries.Begin(list);
        run_.progress.BeginStage();
    }
    ~StageList() { run_.entries.End(); }
    StageList(const StageList&) = delete;
    StageList& operator=(const StageList&) = delete;

  private:
    TransferState& run_;
};

}  // namespace

// Every folder prefix of every path ("a\b\c.txt" gives "a" and "a\b"), compared code unit by
// code unit, so parents come before their children.
// Entries of one folder mostly follow each other: an entry in the same folder as the one before
// adds nothing, and is passed over without a copy.
std::set<QString> FolderPrefixes(const std::vector<File>& list) {
    std::set<QString> folders;
    QStringView previous;
    for (const File& entry : list) {
        const qsizetype last = entry.path.lastIndexOf(QLatin1Char('\\'));
        const QStringView folder = QStringView(entry.path).left(std::max<qsizetype>(last, 0));
        if (last > 0 && folder == previous) continue;
        previous = folder;
        for (qsizetype k = entry.path.indexOf(QLatin1Char('\\')); k > 0 && k <= last;
             k = entry.path.indexOf(QLatin1Char('\\'), k + 1)) {
            folders.insert(entry.path.left(k));
        }
    }
    return folders;
}

bool MakeDirectories(TransferState& run, const std::vector<File>& list) {
    for (const QString& folder : FolderPrefixes(list)) {
        const QString native = run.ClientPath(folder);
        if (DirectoryExists(native)) continue;
        if (::mkdir(QFile::encodeName(native).constData(), 0777) != 0) {
            const int error = errno;
            QString text = native + QStringLiteral(": ") + ErrorText(error);
            const QString advice = WriteAdvice(
                error, QDir::toNativeSeparators(QDir(run.settings.appDir).absolutePath()),
                BytesToWrite(list));
            if (!advice.isEmpty()) text += QLatin1Char('\n') + advice;
            run.display.Message(text + QLatin1Char('\n') + FullCheckAdvice(), ErrorCaption(error),
                                MessageIcon::None);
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
    // Nothing is fetched that cannot fit, and no file can be written where its folder is
    // missing; either way nothing has been fetched, and the window can offer another try.
    if (const Error refused = CheckFreeSpace(run.settings.appDir, list)) {
        run.display.Message(refused.Text(), FreeSpaceCaption(refused), MessageIcon::Error);
        return StageFailed(run, StageResult::Failed);
    }
    if (!MakeDirectories(run, list)) return StageFailed(run, StageResult::Failed);
    if (list.empty()) return Finish(run, kTextUpToDate);
    EnsureClientFolder(run);
    run.display.SetTaskbarState(TaskbarState::Normal);

    std::vector<File> again;  // what arrived damaged, asked for again: it outlives the stage
    const StageList stage(run, list);
    CollectDamaged(run);
    run.display.fields.totalPosition = 0;
    run.display.fields.totalMax = run.progress.Total();
    run.display.ApplyFields();
    return FetchDamagedAgain(run, FetchAll(run, list), again);
}

}  // namespace valdmoor
