/*
 * Brackets one request of the fetch stage with two calls. AimRequest chooses an address and notes
 * the clock, the bytes received and the damaged count; once the request has ended, SettleRequest
 * subtracts those notes from the run's current counters to see what this request alone did. Both
 * work on counters that the whole run shares, so a request has to be settled before the next one
 * is aimed.
 */
#include "engine/fetch/Failover.h"

#include "engine/fetch/TransferState.h"
#include "engine/manifest/File.h"

namespace valdmoor {

namespace {

double SecondsSince(std::int64_t started) {
    return double(TransferProgress::Counter() - started) /
           double(TransferProgress::TicksOfCounter());
}

// Why the address is set aside, in a few words.
QString FaultOf(const TransferState& run, const AddressedRequest& request, CURLcode code) {
    // CURLE_OK reaches this point only when the request added damaged files, so damagedBefore is a
    // valid index: with 2 before and 3 now, Damaged(2) is the first one it brought.
    if (code != CURLE_OK) return run.FailureReason(code);
    return QStringLiteral("it sent %1 with another content than the update list gives")
        .arg(ShownPath(run.entries.Damaged(request.damagedBefore).path));
}

}  // namespace

std::optional<AddressedRequest> AimRequest(TransferState& run, std::int64_t bytes) {
    const std::optional<std::size_t> at = run.mirrors.Next(bytes);
    if (!at) return std::nullopt;
    return AddressedRequest{*at, TransferProgress::Counter(), run.progress.Received(),
                            run.entries.DamagedCount()};
}

bool IsAddressFault(const TransferState& run, CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return true;
        case CURLE_HTTP_RETURNED_ERROR: {
            const long status = run.reply.Status();
            // A 503 moves the work to another address, while a 403 gives false and ends the stage.
            return status >= 500 || status == 404 || status == 410;
        }
        case CURLE_WRITE_ERROR:
            // What came is not what the list describes; a file that cannot be written is the
            // client's own failure.
            return run.reply.TextCame() || run.reply.Failure().Kind() == ErrorKind::BadData;
        default:
            return false;
    }
}

AfterRequest SettleRequest(TransferState& run, const AddressedRequest& request, CURLcode code) {
    MirrorSet& mirrors = run.mirrors;
    const bool damaged = run.entries.DamagedCount() > request.damagedBefore;
    if (code == CURLE_OK && !damaged) {
        // The time runs from AimRequest, so the pauses between retries of a large file count in
        // it.
        mirrors.Delivered(request.at, run.progress.Received() - request.receivedBefore,
                          SecondsSince(request.started));
        return AfterRequest::Delivered;
    }
    // A failed code is judged by IsAddressFault alone; damaged files in the same reply do not make
    // a client's failure the address's.
    if (mirrors.Count() == 1 || (code != CURLE_OK && !IsAddressFault(run, code)))
        return AfterRequest::Failed;
    mirrors.SetAside(request.at, FaultOf(run, request, code));
    if (!mirrors.AnyServing()) return AfterRequest::NoneLeft;
    // What a callback noted belongs to this address's reply; the next request starts clean.
    run.reply.TakeNotice();
    return AfterRequest::MovedOn;
}

QString NoAddressLeftText(const TransferState& run) {
    return QStringLiteral("No address of the update service could deliver the files:\n") +
           run.mirrors.Failures();
}

}  // namespace valdmoor
