#include "engine/fetch/TransferState.h"

#include <QFileInfo>
#include <QUrl>
#include <chrono>

#include "core/Exception.h"
#include "engine/display/PlayerAdvice.h"
#include "engine/fetch/TransferCallbacks.h"

namespace valdmoor {

namespace {

using Clock = std::chrono::steady_clock;

// The most of a reply's text a failure message quotes.
constexpr qsizetype kShownReplyLine = 200;

// The running launcher cannot be overwritten while it runs, so update.sh moves its ".new" into
// place; a build that does not run (the console's --launcher) is replaced in place, and no
// other file is ever taken for it: the same name in the same folder, the folders compared as
// the file system resolves them.
bool IsRunningLauncher(const DownloadSettings& settings, const QString& target) {
    if (settings.replaceInPlace || settings.launcherPath.isEmpty()) return false;
    const QFileInfo launcher(settings.launcherPath);
    const QFileInfo file(target);
    if (file.fileName() != launcher.fileName()) return false;
    const QString folder = QFileInfo(file.path()).canonicalFilePath();
    return !folder.isEmpty() && folder == QFileInfo(launcher.path()).canonicalFilePath();
}

}  // namespace

TransferState::TransferState(const DownloadSettings& settings, RunDisplay& display,
                             std::function<bool()> stopRequested)
    : settings(settings),
      display(display),
      ticksPerSecond(Clock::period::den / Clock::period::num),
      stopRequested_(std::move(stopRequested)) {}

// Nothing of a run's transfers outlives it: no handle, no decoder, no temporary file.
// The threads of the run end here, in the order they depend on each other, before any member
// goes: the decoders (their writer threads, their jobs on the pool), the file being written
// (its digest threads), then the pool. Each handed its failures to threadFailure, which goes
// after them, with the other members.
TransferState::~TransferState() {
    batch.reset();
    largeStream.reset();
    outputFile.reset();
    decodePool.reset();
    BZ2_bzDecompressEnd(&bzStream);
}

bool TransferState::StopRequested() const {
    return stopRequested_ && stopRequested_();
}

QString TransferState::ClientPath(const QString& manifestPath) const {
    return valdmoor::ClientPath(settings.appDir, manifestPath);
}

QString TransferState::TargetFor(const File& entry, bool firstOfStage) const {
    if (firstOfStage && !selfTarget.isEmpty()) return selfTarget;
    const QString target = ClientPath(entry.path);
    if (firstOfStage && IsRunningLauncher(settings, target)) return target + QStringLiteral(".new");
    return target;
}

CURLcode TransferState::Perform(CURL* handle) {
    pendingError.reset();
    replyStatus = 0;
    replyType.clear();
    refusedText.clear();
    textReply = false;
    replyEncoded = false;
    abortReason.reset();
    failureNotice.reset();
    curlError.fill('\0');
    activeHandle = handle;
    const CURLcode result = FinishFileTransfer(*this, curl_easy_perform(handle));
    activeHandle = nullptr;
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        replyStatus = status;
    const char* type = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
        replyType = type;
    if (threadFailure.Failed()) throw Exception(threadFailure.First());
    if (pendingError) {
        const QString message = *pendingError;
        pendingError.reset();
        throw Exception(message);
    }
    if (replyStatus >= 400) return CURLE_HTTP_RETURNED_ERROR;
    return result;
}

QString TransferState::FailureReason(CURLcode code) const {
    if (abortReason) return *abortReason;
    if (code == CURLE_FILESIZE_EXCEEDED) return BodyTooLarge();  // by its Content-Length
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        QString reason = QStringLiteral("HTTP %1").arg(replyStatus);
        // A short plain text says more than the status alone ("Too many names"); a page of
        // markup (a proxy's error page) is not shown.
        if (replyType.startsWith("text/plain")) {
            const QString line = QString::fromUtf8(refusedText).section(QLatin1Char('\n'), 0, 0);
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
    return requestKind == RequestKind::Signature ? kSignatureLimit : settings.manifestLimit;
}

QString TransferState::BodyTooLarge() const {
    if (requestKind == RequestKind::Signature)
        return QStringLiteral("the reply is larger than a signature can be (%1 bytes at most)")
            .arg(kSignatureLimit);
    return QStringLiteral("the reply is larger than the largest manifest accepted (%1 bytes)")
        .arg(settings.manifestLimit);
}

QString TransferState::FailedRequestText(CURLcode code) const {
    QUrl address = QUrl::fromEncoded(currentUrl);
    const QString shown = address.isValid() && !address.password().isEmpty()
                              ? address.toString(QUrl::RemovePassword | QUrl::FullyEncoded)
                              : QString::fromUtf8(currentUrl);
    return shown + QStringLiteral(": ") + FailureReason(code);
}

void TransferState::ShowFailure(const QString& text, const QString& lastLine) {
    const auto withLast = [&lastLine](const QString& lead) {
        return lastLine.isEmpty() ? lead : lead + QLatin1Char('\n') + lastLine;
    };
    if (failureNotice) {
        const Notice notice = *failureNotice;
        failureNotice.reset();
        display.Message(withLast(notice.text), notice.caption, notice.icon);
        return;
    }
    display.Message(withLast(text), QStringLiteral("Unable to download..."), MessageIcon::Error);
}

std::int64_t TransferState::Counter() {
    return Clock::now().time_since_epoch().count();
}

}  // namespace valdmoor
