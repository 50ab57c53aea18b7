#include "engine/fetch/TransferCallbacks.h"

#include <bzlib.h>
#include <curl/curl.h>

#include <QDir>
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "bzip2/Bzip2Bits.h"
#include "core/Assert.h"
#include "engine/decode/OutputWindow.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/display/StringTable.h"
#include "engine/display/WriteFailure.h"
#include "engine/fetch/EntryWriter.h"
#include "engine/fetch/FreeSpace.h"
#include "engine/fetch/TransferState.h"

namespace valdmoor {

namespace {

TransferState& Run(void* state) {
    return *static_cast<TransferState*>(state);
}

QString Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

bool ContainsHeader(const std::string& line, const std::string& lowerName) {
    const auto lower = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    };
    return std::search(line.begin(), line.end(), lowerName.begin(), lowerName.end(), lower) !=
           line.end();
}

bool ContainsContentLength(const std::string& line) {
    return ContainsHeader(line, "content-length:");
}

// A Content-Encoding other than identity: the body libcurl hands on is decoded, longer than
// what travels.
bool NamesAnEncoding(const std::string& line) {
    return ContainsHeader(line, "content-encoding:") && !ContainsHeader(line, "identity");
}

std::int64_t StreamPosition(const bz_stream& stream) {
    return std::int64_t(std::uint64_t(stream.total_in_hi32) << 32 | stream.total_in_lo32);
}

// A reply with an error status is a failed request, never content to parse or decode: only
// its first bytes are kept, for the message that says why the request failed.
constexpr qsizetype kRefusedTextRoom = 4096;

bool Refused(TransferState& run) {
    if (run.replyStatus == 0 && run.activeHandle != nullptr) {
        long status = 0;
        if (curl_easy_getinfo(run.activeHandle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
            run.replyStatus = status;
    }
    return run.replyStatus >= 400;
}

// Takes the bytes as long as there is room for them, then ends the transfer.
std::size_t KeepRefusedText(TransferState& run, const char* data, std::size_t length) {
    const qsizetype room = kRefusedTextRoom - run.refusedText.size();
    run.refusedText.append(data, std::min(qsizetype(length), std::max(room, qsizetype(0))));
    return qsizetype(length) <= room ? length : 0;
}

void StartDecoder(TransferState& run) {
    VALDMOOR_ASSERT(BZ2_bzDecompressInit(&run.bzStream, 0, 0) == BZ_OK);
}

// --- the steps of FileWriteCallback ---

// The client folder as the player knows it, for the advice on what to free or make writable.
QString ShownFolder(const TransferState& run) {
    return QDir::toNativeSeparators(QDir(run.settings.appDir).absolutePath());
}

// The entry's file cannot be written: the transfer ends, and the stage tells the user which
// file, why and what to do (lead, the decoder's counts, last).
bool CannotWrite(TransferState& run, const File& entry, int error, const QString& lead,
                 MessageIcon icon) {
    RunDisplay& display = run.display;
    QString text = WriteFailureText(display.Text(kTextFileInUse), ShownPath(entry.path), error);
    const QString advice =
        WriteAdvice(error, ShownFolder(run), BytesToWrite(*run.list, run.cursor));
    if (!advice.isEmpty()) text += QLatin1Char('\n') + advice;
    if (!lead.isEmpty()) text += QStringLiteral("\n\n") + lead;
    run.abortReason = ShownPath(entry.path) + QStringLiteral(" cannot be written");
    run.failureNotice = TransferState::Notice{text, ErrorCaption(error), icon};
    return false;
}

// The first file of a stage: its writer, a fresh decoder, and the per-file texts.
bool OpenFirstEntry(TransferState& run) {
    RunDisplay& display = run.display;
    const File& entry = (*run.list)[run.cursor];
    BZ2_bzDecompressEnd(&run.bzStream);  // a decoder left over from an aborted request
    run.largeStream.reset();
    run.batch.reset();
    if (entry.size == 0 && entry.path.isEmpty()) return true;  // nothing left: any data fails
    int error = 0;
    run.outputFile = EntryWriter::Create(run.TargetFor(entry, true), entry, &error);
    if (!run.outputFile) return CannotWrite(run, entry, error, QString(), MessageIcon::Error);
    StartDecoder(run);
    display.SetStatus(kTextDownloading, ShownPath(entry.path));
    display.SetLabelsVisible(Label::Both, true);
    display.fields.filePosition = 0;
    display.fields.fileMax = entry.size;
    display.fields.speedText = QString();
    display.ApplyFields();
    run.sampleBytes = 0;
    return true;
}

// The entry unpacks to more than the manifest's installed size for it: nothing more of it is
// written, and the transfer ends with the reason (no box of its own: the stage's says it).
bool UnpacksPastItsSize(TransferState& run) {
    const File& entry = (*run.list)[run.cursor];
    run.abortReason = QStringLiteral(
                          "%1 unpacks to more than its listed size of %2 bytes, so the "
                          "download was stopped")
                          .arg(ShownPath(entry.path))
                          .arg(entry.installedSize);
    return false;
}

bool WriteOut(TransferState& run, const char* window, std::size_t produced) {
    std::size_t written = 0;
    if (run.outputFile && run.outputFile->Write(window, produced, &written)) return true;
    if (run.outputFile && run.outputFile->Overran()) return UnpacksPastItsSize(run);
    const QString counts =
        QStringLiteral("n = %1, sizeof(buffer) - strm.avail_out = %2").arg(written).arg(produced);
    if (!run.outputFile) {  // data past the last stream the stage asked for
        run.abortReason = QStringLiteral("the reply holds more than the files asked for");
        run.failureNotice = TransferState::Notice{
            QStringLiteral("The update service sent more than the files asked for.\n") + counts,
            QStringLiteral("Unable to download..."), MessageIcon::Error};
        return false;
    }
    return CannotWrite(run, (*run.list)[run.cursor], run.outputFile->Error(), counts,
                       MessageIcon::Error);
}

// The entry's stream has ended: its file is put in place only when the digests match (the
// SHA-256 too where the entry carries one).
void FinishEntry(TransferState& run) {
    const File& entry = (*run.list)[run.cursor];
    std::unique_ptr<EntryWriter> writer = std::move(run.outputFile);
    BZ2_bzDecompressEnd(&run.bzStream);
    if (!writer) return;  // WriteOut has already refused the stream's bytes
    const Digest digest = writer->Finish();
    if (run.threadFailure.Failed()) return;  // no verdict: the transfer ends on that failure
    if (digest != entry.digest || writer->FinishStrong() != entry.sha256) {
        writer->Discard();
        run.fileFailed = true;
        run.display.Message(QStringLiteral("Hashes mismatch!"), ShownPath(entry.path),
                            MessageIcon::Error);
    } else if (!writer->Commit()) {
        run.fileFailed = true;
        run.display.Message(WriteFailureText(run.display.Text(kTextFileInUse),
                                             ShownPath(entry.path), writer->Error()),
                            ErrorCaption(writer->Error()), MessageIcon::Error);
    } else {
        run.display.ReportFileFetched(entry, writer->BytesWritten());
    }
}

// Moves cursor past the finished entry and entries with nothing to fetch, then opens the next
// entry's file (none at the end marker).
// A file made already (by a job decoding the entry on the pool) is not made again. Without
// shown, the status line is left to ShowCursorEntry: only the last of several entries put in
// place in one go ever reaches the window, and each text costs a visit to the UI thread.
bool OpenNextEntry(TransferState& run, bool made = false, bool shown = true) {
    const std::vector<File>& list = *run.list;
    ++run.cursor;
    while (run.cursor < list.size() && list[run.cursor].size == 0 &&
           !list[run.cursor].path.isEmpty())
        ++run.cursor;
    if (run.cursor >= list.size() || list[run.cursor].size == 0) return true;
    const File& entry = list[run.cursor];
    int error = 0;
    if (!made) run.outputFile = EntryWriter::Create(run.TargetFor(entry, false), entry, &error);
    if (!made && !run.outputFile)
        return CannotWrite(run, entry, error, QString(), MessageIcon::None);
    StartDecoder(run);
    if (shown) run.display.SetStatus(kTextDownloading, ShownPath(entry.path));
    run.display.fields.filePosition = 0;
    run.display.fields.fileMax = entry.size;
    return true;
}

// The status line names the entry at the cursor, as OpenNextEntry would have left it.
void ShowCursorEntry(TransferState& run) {
    const std::vector<File>& list = *run.list;
    if (run.cursor < list.size() && list[run.cursor].size != 0)
        run.display.SetStatus(kTextDownloading, ShownPath(list[run.cursor].path));
}

// The reply is not a bzip2 stream (a text from the server): kept for the fetch stage, which
// may ask again for the same entry with a fresh decoder.
void KeepServerText(TransferState& run, const char* data, std::size_t length, unsigned before) {
    BZ2_bzDecompressEnd(&run.bzStream);
    run.lastServerText = QString::fromLocal8Bit(data, qsizetype(length));
    run.textReply = true;
    run.abortReason = QStringLiteral("the reply is not bzip2 data");
    if (BZ2_bzDecompressInit(&run.bzStream, 0, 0) != BZ_OK)
        run.pendingError = QStringLiteral("309");
    run.receivedBytes += std::int64_t(length) - std::int64_t(before);
}

void DecodeFailed(TransferState& run, int result) {
    run.outputFile.reset();
    run.abortReason = QStringLiteral("the bzip2 data is damaged (BZ_Error %1)").arg(result);
    BZ2_bzDecompressEnd(&run.bzStream);
    // Data that continue kept bytes may fail for a fault in those (a power cut in the middle
    // of their write), which is no fault of the service: the entry starts over without a word.
    if (run.resumedFromKept) {
        run.startOver = true;
        return;
    }
    // The received bytes are no text to show: the file is named, and the stage says what to do.
    const std::vector<File>& list = *run.list;
    const bool named = run.cursor < list.size() && !list[run.cursor].path.isEmpty();
    run.failureNotice = TransferState::Notice{
        DamagedText(named ? ShownPath(list[run.cursor].path) : QString::fromUtf8(run.currentUrl)),
        DamagedCaption(result), MessageIcon::Error};
}

// A large entry's stream goes to the parallel decoder from its header on.
bool InParallel(TransferState& run, const char* at, std::size_t left) {
    if (run.largeStream) return true;
    if (!run.outputFile || StreamPosition(run.bzStream) != 0 ||
        (*run.list)[run.cursor].size <= run.parallelStreamSize)
        return false;
    const int level = HeaderLevel(reinterpret_cast<const unsigned char*>(at), left);
    if (level == 0) return false;  // not a stream: the sequential steps say what it is
    if (!run.decodePool) run.decodePool = std::make_unique<DecodePool>(run.threadFailure);
    run.largeStream = std::make_unique<ParallelStreamDecoder>(*run.decodePool, level);
    // Decoded on every core, the file's bytes come faster than one thread digests them twice.
    run.outputFile->HashOnThreads(run.threadFailure);
    return true;
}

// What the parallel decoder did with a chunk, as the sequential steps would have done it.
bool TakeParallelStep(TransferState& run, const ParallelStreamDecoder::Step& step, char* data,
                      std::size_t length) {
    using Kind = ParallelStreamDecoder::Step::Kind;
    bz_stream& stream = run.bzStream;
    if (step.kind != Kind::More) run.largeStream.reset();
    switch (step.kind) {
        case Kind::More:
            stream.avail_in = 0;
            run.lastDecodeResult = BZ_OK;
            return true;
        case Kind::End:
            stream.next_in = data + step.end;
            stream.avail_in = unsigned(length - step.end);
            run.lastDecodeResult = BZ_STREAM_END;
            FinishEntry(run);
            return OpenNextEntry(run);
        case Kind::Failed:
            run.lastDecodeResult = step.code;
            DecodeFailed(run, step.code);
            return false;
        case Kind::Refused:
            return false;
    }
    return false;
}

ParallelStreamDecoder::Output ParallelOutput(TransferState& run) {
    return [&run](const char* bytes, std::size_t length) { return WriteOut(run, bytes, length); };
}

bool Decode(TransferState& run, char* data, std::size_t length, std::size_t from = 0,
            bool mayCut = true);

// The small entries of a batch reply go to the cutter from an entry's first byte on, when two
// or more are left.
bool InBatch(TransferState& run, bool mayCut) {
    if (run.batch) return true;
    const std::vector<File>& list = *run.list;
    if (!mayCut || !run.cutBatchReplies || !run.outputFile || StreamPosition(run.bzStream) != 0 ||
        run.cursor + 2 >= list.size() || list[run.cursor].size > run.parallelStreamSize)
        return false;
    if (!run.decodePool) run.decodePool = std::make_unique<DecodePool>(run.threadFailure);
    run.batch = std::make_unique<BatchStreamCutter>(
        *run.decodePool, list, run.cursor,
        [&run](std::size_t index) {
            return index == run.cursor ? std::move(run.outputFile) : nullptr;
        },
        [&run](const File& entry) { return run.TargetFor(entry, false); }, run.parallelStreamSize,
        run.blocksEntrySize);
    return true;
}

// An entry decoded on the pool takes its place as if its stream had just ended here.
bool CommitDecoded(TransferState& run, EntryJob& job) {
    run.lastDecodeResult = BZ_STREAM_END;
    run.outputFile = job.TakeWriter();
    FinishEntry(run);
    const std::vector<File>& list = *run.list;
    std::size_t next = run.cursor + 1;
    while (next < list.size() && list[next].size == 0 && !list[next].path.isEmpty()) ++next;
    return OpenNextEntry(run, next < list.size() && run.batch->IsCut(next), false);
}

// Where cutting stopped, the sequential steps decode the kept chunks again from that entry's
// first byte on, each as the chunk it was, with the stage's count as it stood before it.
bool DecodeRest(TransferState& run, const QString& target) {
    BatchStreamCutter::Rest rest = run.batch->Fallback(target);
    run.batch.reset();
    if (!rest.target.isEmpty()) {
        const File& entry = (*run.list)[run.cursor];
        int error = 0;
        run.outputFile = EntryWriter::Create(rest.target, entry, &error);
        if (!run.outputFile) return CannotWrite(run, entry, error, QString(), MessageIcon::None);
    }
    const std::int64_t received = run.receivedBytes;
    for (ReceivedChunk& chunk : rest.chunks) {
        run.receivedBytes = chunk.before;
        if (!Decode(run, chunk.bytes.data(), std::size_t(chunk.bytes.size()), chunk.from, false))
            return false;
    }
    run.receivedBytes = received;
    return true;
}

// Puts in place, in list order, what the pool has decoded (all of it when finishing), and
// falls back where the cut was not trusted. False ends the transfer.
bool CommitBatch(TransferState& run, bool finishing) {
    bool moved = false;  // the cursor moved on and the status line has not been told
    for (;;) {
        const bool wait = finishing || run.batch->Stopped();
        const std::shared_ptr<EntryJob> job = run.batch->TakeNext(wait);
        if (job && job->Trusted()) {
            if (!CommitDecoded(run, *job)) return false;
            moved = true;
            continue;
        }
        if (moved) ShowCursorEntry(run);
        if (!job) return wait ? DecodeRest(run, QString()) : true;
        job->TakeWriter().reset();  // what it wrote goes; the entry is written afresh
        return DecodeRest(run, job->Target());
    }
}

bool DecodeInBatch(TransferState& run, const char* data, std::size_t length) {
    bz_stream& stream = run.bzStream;
    const std::size_t from = length - stream.avail_in;
    stream.avail_in = 0;
    run.batch->Add(data, length, from, run.receivedBytes);
    if (CommitBatch(run, false)) return true;
    run.batch.reset();
    return false;
}

bool Decode(TransferState& run, char* data, std::size_t length, std::size_t from, bool mayCut) {
    bz_stream& stream = run.bzStream;
    char window[kOutputWindow];
    stream.next_in = data + from;
    stream.avail_in = unsigned(length - from);
    while (stream.avail_in > 0) {
        if (!run.largeStream && InBatch(run, mayCut)) {
            if (!DecodeInBatch(run, data, length)) return false;
            continue;
        }
        if (InParallel(run, stream.next_in, stream.avail_in)) {
            const std::size_t from = length - stream.avail_in;
            if (!TakeParallelStep(run,
                                  run.largeStream->Feed(data, length, from, ParallelOutput(run)),
                                  data, length))
                return false;
            continue;
        }
        const unsigned before = stream.avail_in;
        stream.next_out = window;
        stream.avail_out = unsigned(kOutputWindow);
        const int result = BZ2_bzDecompress(&stream);
        run.lastDecodeResult = result;
        const std::size_t produced = kOutputWindow - stream.avail_out;
        if (result == BZ_OK) {
            if (!WriteOut(run, window, produced)) return false;
        } else if (result == BZ_STREAM_END) {
            if (!WriteOut(run, window, produced)) return false;
            FinishEntry(run);
            if (!OpenNextEntry(run)) return false;
        } else if (result == BZ_DATA_ERROR_MAGIC) {
            KeepServerText(run, data, length, before);
            return false;
        } else {
            DecodeFailed(run, result);
            return false;
        }
    }
    return true;
}

// --- kept bytes of a large entry (KeptBytes.h) ---

void DropKept(TransferState& run) {
    if (!run.kept) return;
    run.kept->Remove();
    run.kept.reset();
}

// The kept bytes did not fit the reply: they go, and the entry is asked for from its start.
bool StartOver(TransferState& run, const QString& reason) {
    DropKept(run);
    run.startOver = true;
    run.abortReason = reason;
    return false;
}

// "bytes FIRST-LAST/LENGTH" (or ".../*") that begins at from, with none of it out of order.
bool ContinuesAt(CURL* handle, std::int64_t from) {
    curl_header* header = nullptr;
    if (handle == nullptr ||
        curl_easy_header(handle, "Content-Range", 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return false;
    long long first = -1, last = -1, length = -1;
    char rest[2] = {};
    const int read =
        std::sscanf(header->value, " bytes %lld-%lld/%lld%1s", &first, &last, &length, rest);
    const bool unknownLength =
        read < 3 && std::sscanf(header->value, " bytes %lld-%lld/*%1s", &first, &last, rest) == 2;
    if (read != 3 && !unknownLength) return false;
    return first == from && last >= first && (unknownLength || length == last + 1);
}

// The kept bytes go through the decoder again, as if they had just arrived, so that what is
// written is the whole file and is checked as such.
bool ReplayKept(TransferState& run) {
    run.resumedFromKept = true;
    const bool replayed = run.kept->ReadBack([&run](char* piece, std::size_t length) {
        if (!Decode(run, piece, length)) return false;
        run.receivedBytes += std::int64_t(length);
        return true;
    });
    if (replayed) return true;
    if (run.abortReason) {  // the decoder refused them
        DropKept(run);
        run.startOver = true;
        return false;
    }
    run.resumedFromKept = false;
    return StartOver(run, QStringLiteral("the kept bytes cannot be read"));
}

// The reply's first bytes: a 206 that continues the kept bytes takes them first; a 200 (a
// server that ignores Range) brings the whole stream again, so they are emptied.
bool SettleKept(TransferState& run) {
    run.keptSettled = true;
    if (run.askedFrom == 0) return true;
    if (run.replyStatus == 206) {
        if (!ContinuesAt(run.activeHandle, run.askedFrom))
            return StartOver(run, QStringLiteral("the reply's Content-Range does not continue the "
                                                 "kept bytes"));
        return ReplayKept(run);
    }
    run.askedFrom = 0;
    if (!run.kept->Restart()) DropKept(run);
    return true;
}

// What arrives is kept before it is decoded, so that a break leaves every byte that came. Once
// the whole stream is kept, the bytes can continue nothing (a request for the rest would ask
// for none, and the entry would start over): they go at once, while the decoder still works
// through the last blocks, rather than after it.
void KeepArriving(TransferState& run, const char* data, std::size_t length) {
    if (run.kept && !run.kept->Append(data, length)) run.kept.reset();
    const std::vector<File>& list = *run.list;
    if (run.kept && run.cursor < list.size() && run.kept->Size() >= list[run.cursor].size)
        DropKept(run);
}

// The reply has brought more compressed bytes than the manifest lists for what was asked (kept
// bytes it continues count with it): a stream that never ends, or the wrong one. It stops here,
// and the entry's file and kept bytes go.
bool SentPastTheListedSizes(TransferState& run, std::size_t length) {
    if (run.listedBytes < 0 ||
        run.receivedBytes - run.listedFrom + std::int64_t(length) <= run.listedBytes)
        return false;
    const std::vector<File>& list = *run.list;
    const QString path = run.cursor < list.size() ? ShownPath(list[run.cursor].path) : QString();
    if (!run.cutBatchReplies && !path.isEmpty()) {
        run.abortReason = QStringLiteral(
                              "the server sent more than the %1 bytes listed for %2, so "
                              "the download was stopped")
                              .arg(run.listedBytes)
                              .arg(path);
    } else {
        run.abortReason = QStringLiteral(
                              "the server sent more than the %1 bytes listed for the "
                              "files asked for, so the download was stopped")
                              .arg(run.listedBytes);
        if (!path.isEmpty()) run.abortReason = *run.abortReason + QStringLiteral(" at ") + path;
    }
    DropKept(run);
    run.largeStream.reset();  // before the writer its thread writes to
    run.batch.reset();
    run.outputFile.reset();
    return true;
}

// The manifest's bytes so far as they travelled: the body's own where it travels as it is; of a
// compressed reply libcurl's count (which it takes after each chunk, so it lags by one).
std::int64_t ManifestBytesReceived(TransferState& run) {
    curl_off_t bytes = -1;
    if (!run.replyEncoded || run.activeHandle == nullptr ||
        curl_easy_getinfo(run.activeHandle, CURLINFO_SIZE_DOWNLOAD_T, &bytes) != CURLE_OK ||
        bytes < 0)
        return run.manifestBuffer.size();
    return std::int64_t(bytes);
}

// The reply's Content-Length, which counts the bytes as they travel; -1 when it has none.
std::int64_t ManifestLength(TransferState& run) {
    curl_off_t length = -1;
    if (run.activeHandle == nullptr ||
        curl_easy_getinfo(run.activeHandle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) !=
            CURLE_OK)
        return -1;
    return std::int64_t(length);
}

// How often a transfer's progress is shown at most, between its first and last chunk.
constexpr std::int64_t kShowsPerSecond = 20;

void ShowFileProgress(TransferState& run, std::size_t length) {
    Fields& fields = run.display.fields;
    run.receivedBytes += std::int64_t(length);
    fields.totalPosition = run.receivedBytes;
    fields.filePosition = run.largeStream ? run.largeStream->Received()
                          : run.batch     ? run.batch->ArrivedOf(run.cursor)
                                          : StreamPosition(run.bzStream);
    fields.downloadText = ByteCountText(run.receivedBytes, run.totalBytes);
    const std::int64_t now = TransferState::Counter();
    SampleSpeed(run, now);
    // The last chunk, and otherwise a few times a second: the fields always hold the latest
    // figures, and the transfer waits for the UI thread only that often.
    if (run.receivedBytes < run.totalBytes &&
        now - run.progressShownTime < run.ticksPerSecond / kShowsPerSecond)
        return;
    run.progressShownTime = now;
    run.display.ApplyFields();
}

}  // namespace

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* state) {
    const std::size_t length = size * count;
    const std::string line(data, length);
    if (NamesAnEncoding(line)) Run(state).replyEncoded = true;
    if (ContainsContentLength(line)) {
        long long value = 0;
        if (std::sscanf(line.c_str() + line.find(':') + 1, "%lld", &value) == 1) {
            TransferState& run = Run(state);
            // The body's room at once, rather than copied as it grows (a length past the limit
            // ends the transfer before any body arrives).
            if (value > 0 && value <= run.BodyLimit()) run.manifestBuffer.reserve(qsizetype(value));
            RunDisplay& display = run.display;
            display.fields.filePosition = 0;
            display.fields.fileMax = value;
            display.fields.totalPosition = 0;
            display.fields.totalMax = value;
            display.ApplyFields();
        }
    }
    return length;
}

std::size_t ManifestWriteCallback(char* data, std::size_t size, std::size_t count, void* state) {
    TransferState& run = Run(state);
    Fields& fields = run.display.fields;
    const std::size_t length = size * count;
    if (Refused(run)) return KeepRefusedText(run, data, length);
    // A reply without a Content-Length (which libcurl checks itself) may never end.
    if (std::int64_t(run.manifestBuffer.size()) + std::int64_t(length) > run.BodyLimit()) {
        run.abortReason = run.BodyTooLarge();
        return 0;
    }
    const bool first = run.manifestBuffer.isEmpty();
    run.manifestBuffer.append(data, qsizetype(length));
    // The progress counts the bytes as they travel, compressed where the service compresses
    // the list, against the length the service gave for them, or none: the body itself
    // arrives decoded and is longer than both.
    const std::int64_t received = ManifestBytesReceived(run);
    if (first) run.manifestExpected = ManifestLength(run);
    const std::int64_t expected = run.manifestExpected;
    fields.downloadText = ManifestCountText(received, expected);
    if (first && expected < 0) {
        fields.fileMax = kUnknownMax;
        fields.totalMax = kUnknownMax;
    }
    fields.filePosition = received;
    fields.totalPosition = received;
    run.nowTime = TransferState::Counter();
    const double seconds = double(run.nowTime - run.sampleTime) / double(run.ticksPerSecond);
    fields.speedText = SpeedText(double(received) / seconds);
    // The first chunk, the last, and then a few times a second: the fields always hold the
    // latest figures (the fetch's end shows them), and the worker waits for the UI thread only
    // that often.
    const bool due = first || (expected > 0 && received >= expected) ||
                     run.nowTime - run.manifestShownTime >= run.ticksPerSecond / kShowsPerSecond;
    if (due) {
        run.manifestShownTime = run.nowTime;
        run.display.ApplyFields();
    }
    return length;
}

std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* state) {
    TransferState& run = Run(state);
    const std::size_t length = size * count;
    if (Refused(run)) return KeepRefusedText(run, data, length);
    if (run.receivedBytes == 0 && !OpenFirstEntry(run)) return 0;
    if (run.kept && !run.keptSettled && !SettleKept(run)) return 0;
    // A stream's bytes are bounded before they are taken; a batch's once the decoder has seen
    // them, since a text may take a stream's place there ("Missing"), and it is told as such.
    if (!run.cutBatchReplies && SentPastTheListedSizes(run, length)) return 0;
    KeepArriving(run, data, length);
    if (!Decode(run, data, length)) {
        DropKept(run);  // bytes that do not decode are no beginning to continue from
        return 0;
    }
    if (run.threadFailure.Failed()) return 0;  // Perform raises it
    if (run.cutBatchReplies && SentPastTheListedSizes(run, length)) return 0;
    ShowFileProgress(run, length);
    return length;
}

CURLcode FinishFileTransfer(TransferState& run, CURLcode result) {
    if (run.batch) {
        const bool finished = CommitBatch(run, true);
        run.batch.reset();
        if (!finished) return CURLE_WRITE_ERROR;
    }
    if (!run.largeStream) return result;
    using Kind = ParallelStreamDecoder::Step::Kind;
    const ParallelStreamDecoder::Step step = run.largeStream->Finish(ParallelOutput(run));
    if (step.kind == Kind::More) return result;  // not ended yet
    if (step.kind == Kind::End) {
        // The last blocks were decoded after the last chunk (or again, in one pass): the entry
        // ends in that chunk, and what follows its stream there is taken as it would have been.
        QByteArray chunk = step.chunk;
        if (TakeParallelStep(run, step, chunk.data(), std::size_t(chunk.size())) &&
            Decode(run, chunk.data(), std::size_t(chunk.size()), step.end))
            return result;
        DropKept(run);
        return CURLE_WRITE_ERROR;
    }
    run.largeStream.reset();
    if (step.kind == Kind::Failed) {
        run.lastDecodeResult = step.code;
        DecodeFailed(run, step.code);
    }
    DropKept(run);  // bytes that do not decode are no beginning to continue from
    return CURLE_WRITE_ERROR;
}

bool ReopenEntry(TransferState& run) {
    const File& entry = (*run.list)[run.cursor];
    run.largeStream.reset();  // a parallel decoder left by the broken transfer, before its writer
    run.batch.reset();
    run.outputFile.reset();
    BZ2_bzDecompressEnd(&run.bzStream);
    int error = 0;
    run.outputFile = EntryWriter::Create(run.TargetFor(entry, run.cursor == 0), entry, &error);
    if (!run.outputFile) return CannotWrite(run, entry, error, QString(), MessageIcon::Error);
    StartDecoder(run);
    run.display.fields.filePosition = 0;
    return true;
}

void SampleSpeed(TransferState& run, std::int64_t now) {
    run.nowTime = now;
    if (run.nowTime - run.sampleTime <= run.ticksPerSecond) return;
    const double seconds = double(run.nowTime - run.sampleTime) / double(run.ticksPerSecond);
    const double speed = double(run.receivedBytes - run.sampleBytes) / seconds;
    run.display.fields.speedText =
        SpeedText(speed) + TimeLeftText(run.totalBytes - run.receivedBytes, speed);
    run.sampleTime = run.nowTime;
    run.sampleBytes = run.receivedBytes;
}

QString SpeedText(double bytesPerSecond) {
    if (bytesPerSecond < 1000) return Format("%.0f B/s", bytesPerSecond);
    if (bytesPerSecond < 1000000) return Format("%.0f KB/s", bytesPerSecond * 0.001);
    return Format("%.1f MB/s", bytesPerSecond * 0.000001);
}

QString TimeLeftText(std::int64_t bytesLeft, double bytesPerSecond) {
    if (bytesLeft <= 0 || !(bytesPerSecond > 0)) return QString();
    const double seconds = std::ceil(double(bytesLeft) / bytesPerSecond);
    if (seconds < 60) return QStringLiteral(", %1 s left").arg(qint64(seconds));
    const qint64 minutes = qint64(std::ceil(seconds / 60));
    if (minutes < 60) return QStringLiteral(", %1 min left").arg(minutes);
    return QStringLiteral(", %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

QString ManifestCountText(std::int64_t received, std::int64_t expected) {
    char text[128];
    if (expected < 0)
        std::snprintf(text, sizeof text, "%.1lf MB", double(received) * 0.000001);
    else
        std::snprintf(text, sizeof text, "%.1lf MB of %.1f MB", double(received) * 0.000001,
                      double(expected) * 0.000001);
    return QString::fromLatin1(text);
}

QString ByteCountText(std::int64_t received, std::int64_t total) {
    QString text = received <= 1000000000 ? Format("%.0lf MB of ", double(received) * 0.000001)
                                          : Format("%.1lf GB of ", double(received) * 0.000000001);
    text += total <= 1000000000 ? Format("%.0lf MB", double(total) * 0.000001)
                                : Format("%.1lf GB", double(total) * 0.000000001);
    // Nothing to expect (a self entry of size 0) counts as complete.
    const std::uint32_t percent = total == 0 ? 100u : std::uint32_t(received * 100 / total);
    char tail[32];
    std::snprintf(tail, sizeof tail, " (%u%%)", percent);
    return text + QString::fromLatin1(tail);
}

}  // namespace valdmoor
