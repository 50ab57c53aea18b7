/*
 * Maps errno values, libcurl codes and HTTP statuses to fixed sentences, and byte counts to short
 * sizes. The functions keep no state and can be called in any order. The two that give advice for
 * an error return an empty string when they have none, while RequestReason falls back on libcurl's
 * own words.
 */
#include "engine/display/PlayerAdvice.h"

#include <algorithm>
#include <cerrno>

#include "engine/display/WriteFailure.h"

namespace valdmoor {

QString StartAgainAdvice() {
    return QStringLiteral("Start the launcher again to try once more.");
}

QString FullCheckAdvice() {
    return QStringLiteral("Then press Full check to try again.");
}

// The number is filled into its own literal before the two are joined, so a percent sign in the
// error's text is not taken for a place marker.
QString ErrorCaption(int error) {
    return ErrorText(error) + QStringLiteral(" (%1)").arg(error);
}

// A bytesNeeded of zero or less counts as unknown and gives "some space"; 1,500,000 gives "at
// least 1.5 MB". A used-up quota (EDQUOT) is told as a full disk.
QString WriteAdvice(int error, const QString& folder, std::int64_t bytesNeeded) {
    switch (error) {
        case ENOSPC:
        case EDQUOT: {
            const QString amount = bytesNeeded > 0
                                       ? QStringLiteral("at least %1").arg(SizeText(bytesNeeded))
                                       : QStringLiteral("some space");
            // Both values go in with one arg call: with two chained calls, a folder name
            // containing "%2" would itself be filled in.
            return QStringLiteral("The disk holding %1 is full: free %2 there.")
                .arg(folder, amount);
        }
        // Kept apart from EACCES and EPERM because changing permissions does not help on a
        // read-only disk.
        case EROFS:
            return QStringLiteral(
                       "%1 is on a read-only disk: the game's files cannot be written "
                       "there. Install the game in a folder that can be written.")
                .arg(folder);
        case EACCES:
        case EPERM:
            return QStringLiteral(
                       "%1 is read-only for you: make it writable for your user, or "
                       "install the game in a folder of your own.")
                .arg(folder);
        default:
            return QString();
    }
}

QString RequestReason(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return QStringLiteral("could not connect to the update service");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return QStringLiteral("the update service's address was not found");
        case CURLE_OPERATION_TIMEDOUT:
            return QStringLiteral("the update service stopped answering");
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return QStringLiteral("the connection to the update service broke off");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
            return QStringLiteral("the update service's identity could not be verified");
        // CURLE_HTTP_RETURNED_ERROR ends here too; the status that tells its cases apart is known
        // only to RequestAdvice.
        default:
            return QString::fromUtf8(curl_easy_strerror(code));
    }
}

// status counts only for CURLE_HTTP_RETURNED_ERROR: 503 is told as a fault of the service, 404 as
// something it does not offer. The order of the two tests matters, as the second takes every
// status the first leaves.
QString RequestAdvice(CURLcode code, long status, const QString& what) {
    if (code == CURLE_HTTP_RETURNED_ERROR && status >= 500)
        return QStringLiteral("The update service has a fault: try again later.");
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return QStringLiteral(
                   "The update service does not offer %1: try again later, and tell "
                   "the game's team if it stays so.")
            .arg(what);
    // These are the connection failures RequestReason puts into words; a code added there needs a
    // place here as well to get advice. Failed identity checks have a reason but no advice.
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return QStringLiteral(
                "Check your internet connection, or try again later if the "
                "service is down.");
        default:
            return QString();
    }
}

QString DamagedCaption(int code) {
    return QStringLiteral("Download damaged (BZ_Error: %1)").arg(code);
}

QString DamagedText(const QString& shownPath) {
    return QStringLiteral(
               "%1: the download was damaged on its way, so the file was not put in place; "
               "another try fetches it anew.")
        .arg(shownPath);
}

// The unit is chosen by the exact byte count, then the value is rounded: 1,234,567 gives "1.2 MB".
// Below a million the result is at least "1 KB", even for 0 bytes.
QString SizeText(std::int64_t bytes) {
    const double value = double(bytes);
    if (bytes < 1000000) return QStringLiteral("%1 KB").arg(std::max(1.0, value / 1e3), 0, 'f', 0);
    if (bytes < 1000000000) return QStringLiteral("%1 MB").arg(value / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(value / 1e9, 0, 'f', 1);
}

}  // namespace valdmoor
