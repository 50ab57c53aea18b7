#include "engine/fetch/TransferCallbacks.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/display/RunDisplay.h"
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

// --- the manifest ---

// The manifest's bytes so far as they travelled: the body's own where it travels as it is; of a
// compressed reply libcurl's count (which it takes after each chunk, so it lags by one).
std::int64_t ManifestBytesReceived(const TransferState& run) {
    curl_off_t bytes = -1;
    CURL* handle = run.reply.Handle();
    if (!run.reply.Encoded() || handle == nullptr ||
        curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &bytes) != CURLE_OK || bytes < 0)
        return run.manifestBuffer.size();
    return std::int64_t(bytes);
}

// The reply's Content-Length, which counts the bytes as they travel; -1 when it has none.
std::int64_t ManifestLength(const TransferState& run) {
    curl_off_t length = -1;
    CURL* handle = run.reply.Handle();
    if (handle == nullptr ||
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return std::int64_t(length);
}

void ShowContentLength(TransferState& run, const std::string& line) {
    long long value = 0;
    if (std::sscanf(line.c_str() + line.find(':') + 1, "%lld", &value) != 1) return;
    // The body's room at once, rather than copied as it grows (a length past the limit ends
    // the transfer before any body arrives).
    if (value > 0 && value <= run.BodyLimit()) run.manifestBuffer.reserve(qsizetype(value));
    Fields& fields = run.display.fields;
    fields.filePosition = 0;
    fields.fileMax = value;
    fields.totalPosition = 0;
    fields.totalMax = value;
    run.display.ApplyFields();
}

// --- the steps of FileWriteCallback ---

// The transfer ends with error (the reply holds it); what the decoder had in hand goes.
std::size_t Stop(TransferState& run, const Error& error) {
    run.reply.Fail(error);
    run.decoding.Drop();
    return 0;
}

// The first entry of a stage opens with the first byte of its reply (and again when it is asked
// for afresh); its speed is taken from there.
Error OpenWithReply(TransferState& run) {
    if (!run.entries.OpensWithNextReply()) return {};
    run.progress.RestartSample();
    return run.entries.OpenFirst();
}

// The kept bytes a reply continues are decoded again first, counted as received.
Error SettleKept(TransferState& run) {
    if (!run.resume.Keeping() || run.resume.Settled()) return {};
    StreamDecoder& decoder = *run.decoding.Decoder();
    return run.resume.Settle(
        run.reply.Status(), run.reply.Handle(), [&run, &decoder](char* piece, std::size_t length) {
            Error error = decoder.Feed(piece, length, run.progress.Received());
            if (!error) run.progress.SetReceived(run.progress.Received() + std::int64_t(length));
            return error;
        });
}

// The reply has brought more compressed bytes than the manifest lists for what was asked (kept
// bytes it continues count with it): a stream that never ends, or the wrong one. It stops here,
// and the entry's file and kept bytes go.
Error SentPastTheListedSizes(TransferState& run, std::size_t length) {
    if (!run.progress.PastListed(length)) return {};
    const File* entry = run.entries.Current();
    const QString path = entry != nullptr ? ShownPath(entry->path) : QString();
    QString reason;
    if (run.reply.Kind() != RequestKind::Batch && !path.isEmpty()) {
        reason = QStringLiteral(
                     "the server sent more than the %1 bytes listed for %2, so the "
                     "download was stopped")
                     .arg(run.progress.Listed())
                     .arg(path);
    } else {
        reason = QStringLiteral(
                     "the server sent more than the %1 bytes listed for the files "
                     "asked for, so the download was stopped")
                     .arg(run.progress.Listed());
        if (!path.isEmpty()) reason += QStringLiteral(" at ") + path;
    }
    run.resume.Drop();
    run.decoding.Drop();  // before the writer its threads write to
    run.entries.DropWriter();
    return Error(ErrorKind::BadData, reason);
}

// What arrives is kept before it is decoded, so that a break leaves every byte that came.
void KeepArriving(TransferState& run, const char* data, std::size_t length) {
    const File* entry = run.entries.Current();
    if (entry != nullptr) run.resume.Keep(data, length, entry->size);
}

// The decoder refused the bytes: a text in place of a stream stops the stage's count where it
// began (a reply that brought nothing of the stage leaves its first entry to the next one), and
// bytes that do not decode are no beginning to continue from.
std::size_t DecodeFailed(TransferState& run, const Error& error) {
    run.resume.Drop();
    if (run.reply.TextCame()) {
        run.progress.SetReceived(run.reply.TextAt());
        if (run.reply.TextAt() == 0) run.entries.OpenWithNextReply();
    }
    return Stop(run, error);
}

}  // namespace

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* state) {
    TransferState& run = Run(state);
    const std::size_t length = size * count;
    const std::string line(data, length);
    if (NamesAnEncoding(line)) run.reply.NoteEncoded();
    if (ContainsContentLength(line)) ShowContentLength(run, line);
    return length;
}

std::size_t ManifestWriteCallback(char* data, std::size_t size, std::size_t count, void* state) {
    TransferState& run = Run(state);
    const std::size_t length = size * count;
    if (run.reply.Refused()) return run.reply.KeepRefused(data, length);
    // A reply without a Content-Length (which libcurl checks itself) may never end.
    if (std::int64_t(run.manifestBuffer.size()) + std::int64_t(length) > run.BodyLimit()) {
        run.reply.Fail(Error(ErrorKind::BadData, run.BodyTooLarge()));
        return 0;
    }
    const bool first = run.manifestBuffer.isEmpty();
    run.manifestBuffer.append(data, qsizetype(length));
    // The progress counts the bytes as they travel, compressed where the service compresses
    // the list, against the length the service gave for them, or none: the body itself
    // arrives decoded and is longer than both.
    if (first) run.progress.ExpectManifest(ManifestLength(run));
    run.progress.ShowManifestChunk(ManifestBytesReceived(run), first);
    return length;
}

std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* state) {
    TransferState& run = Run(state);
    const std::size_t length = size * count;
    if (run.reply.Refused()) return run.reply.KeepRefused(data, length);
    StreamDecoder* decoder = run.decoding.Decoder();
    if (decoder == nullptr) return 0;  // the request has failed already
    if (Error error = OpenWithReply(run)) return Stop(run, error);
    if (Error error = SettleKept(run)) return DecodeFailed(run, error);
    // A stream's bytes are bounded before they are taken; a batch's once the decoder has seen
    // them, since a text may take a stream's place there ("Missing"), and it is told as such.
    const bool batch = run.reply.Kind() == RequestKind::Batch;
    if (!batch)
        if (Error error = SentPastTheListedSizes(run, length)) return Stop(run, error);
    KeepArriving(run, data, length);
    if (Error error = decoder->Feed(data, length, run.progress.Received()))
        return DecodeFailed(run, error);
    // A decoding thread failed: nothing more is decoded or put in place; Perform raises it.
    if (run.decoding.Failure().Failed()) return Stop(run, run.decoding.Failure().First());
    if (batch)
        if (Error error = SentPastTheListedSizes(run, length)) return Stop(run, error);
    run.progress.ShowFileChunk(length, decoder->EntryReceived());
    return length;
}

CURLcode FinishFileTransfer(TransferState& run, CURLcode result) {
    StreamDecoder* decoder = run.decoding.Decoder();
    if (decoder == nullptr) return result;
    if (Error error = decoder->Finish()) {
        run.reply.Fail(error);
        run.resume.Drop();  // bytes that do not decode are no beginning to continue from
        return CURLE_WRITE_ERROR;
    }
    return result;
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
