#include "engine/fetch/TransferState.h"

#include <QUrl>

#include "core/Exception.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/fetch/EntryTargets.h"
#include "engine/fetch/Requests.h"
#include "engine/fetch/TransferCallbacks.h"

namespace valdmoor {

namespace {

// The most of a reply's text a failure message quotes.
constexpr qsizetype kShownReplyLine = 200;

bool WritesFiles(RequestKind kind) {
    return kind == RequestKind::File || kind == RequestKind::Batch;
}

}  // namespace

TransferState::TransferState(const DownloadSettings& settings, RunDisplay& display,
                             std::function<bool()> stopRequested)
    : settings(settings),
      display(display),
      mirrors(settings.baseUrl, settings.mirrorUrls),
      progress(display),
      resume(settings.retryPausesMs),
      entries(settings, display, reply, resume),
      stopRequested_(std::move(stopRequested)) {}

// Nothing of a run's transfers outlives it: no decoder, no temporary file, no handle.
TransferState::~TransferState() {
    decoding.Drop();
    entries.DropWriter();
}

bool TransferState::StopRequested() const {
    return stopRequested_ && stopRequested_();
}

QString TransferState::ClientPath(const QString& manifestPath) const {
    return valdmoor::ClientPath(settings.appDir, manifestPath);
}

QString TransferState::TargetFor(const File& entry, bool firstOfStage) const {
    return entries.Targets().TargetFor(entry, firstOfStage);
}

CURLcode TransferState::Perform(CURL* handle) {
    reply.Begin(handle);
    if (WritesFiles(reply.Kind()) && entries.InStage())
        decoding.Choose(reply.Kind(), entries, reply);
    const CURLcode result = FinishFileTransfer(*this, curl_easy_perform(handle));
    decoding.Drop();
    reply.End(handle);
    if (decoding.Failure().Failed()) throw Exception(decoding.Failure().First());
    if (reply.Failure().Kind() == ErrorKind::Internal) throw Exception(reply.Failure());
    if (reply.Status() >= 400) return CURLE_HTTP_RETURNED_ERROR;
    return result;
}

QString TransferState::FailureReason(CURLcode code) const {
    if (reply.Failure()) return reply.Failure().Text();
    if (code == CURLE_FILESIZE_EXCEEDED) return BodyTooLarge();  // by its Content-Length
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        QString reason = QStringLiteral("HTTP %1").arg(reply.Status());
        // A short plain text says more than the status alone ("Too many names"); a page of
        // markup (a proxy's error page) is not shown.
        if (reply.Type().startsWith("text/plain")) {
            const QString line =
                QString::fromUtf8(reply.RefusedText()).section(QLatin1Char('\n'), 0, 0);
            const QString shown = line.trimmed().left(kShownReplyLine);
            if (!shown.isEmpty()) reason += QStringLiteral(": ") + shown;
        }
        return reason;
    }
    // libcurl's own text ("Failed to connect to ... after 0 ms: ...") says little to a player:
    // the reason in words of our own, libcurl's number after them.
    return RequestReason(code) + QStringLiteral(" (%1)").arg(int(code));
}

std::int64_t TransferState::BodyLimit() const {
    return reply.Kind() == RequestKind::Signature ? kSignatureLimit : settings.manifestLimit;
}

QString TransferState::BodyTooLarge() const {
    if (reply.Kind() == RequestKind::Signature)
        return QStringLiteral("the reply is larger than a signature can be (%1 bytes at most)")
            .arg(kSignatureLimit);
    return QStringLiteral("the reply is larger than the largest manifest accepted (%1 bytes)")
        .arg(settings.manifestLimit);
}

Error TransferState::RequestError(CURLcode code) const {
    const QByteArray& url = reply.Url();
    QUrl address = QUrl::fromEncoded(url);
    const QString shown = address.isValid() && !address.password().isEmpty()
                              ? address.toString(QUrl::RemovePassword | QUrl::FullyEncoded)
                              : QString::fromUtf8(url);
    ErrorKind kind = ErrorKind::Network;
    if (reply.Failure())
        kind = reply.Failure().Kind();
    else if (code == CURLE_FILESIZE_EXCEEDED)
        kind = ErrorKind::BadData;
    return Error(kind, FailureReason(code), shown);
}

void TransferState::ShowFailure(const QString& text, const QString& lastLine) {
    const auto withLast = [&lastLine](const QString& lead) {
        return lastLine.isEmpty() ? lead : lead + QLatin1Char('\n') + lastLine;
    };
    if (const std::optional<Notice> notice = reply.TakeNotice()) {
        display.Message(withLast(notice->text), notice->caption, notice->icon);
        return;
    }
    display.Message(withLast(text), QStringLiteral("Unable to download..."), MessageIcon::Error);
}

}  // namespace valdmoor
