#include "engine/chunks/RangeReader.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <memory>

#include "engine/fetch/MirrorSet.h"
#include "engine/fetch/Requests.h"

namespace valdmoor {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for socket activity lasts at most, so that a stop request is seen soon.
constexpr int kWaitMs = 100;

// What one receive from a connection may take: on a fast link, libcurl's default of 16 KiB
// costs a callback and an append for every few pages.
constexpr long kReceiveBytes = 512 * 1024;

// Failures a second try may mend: the connection broke, stalled or was refused for a moment.
// An HTTP status is the service's answer and stays one.
bool Transient(CURLcode code) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_COULDNT_CONNECT:
            return true;
        default:
            return false;
    }
}

// The failure is the address's, not the read's: another address may well serve the name.
bool AddressFault(CURLcode code, long status, bool complete) {
    if (status >= 500 || status == 404 || status == 410) return true;
    if (code == CURLE_OK) return !complete && status != 0 && status < 300;
    return Transient(code) || code == CURLE_COULDNT_RESOLVE_HOST ||
           code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION;
}

}  // namespace

struct RangeReader::Transfer {
    RangeRead* read = nullptr;
    CURL* easy = nullptr;
    std::size_t at = 0;  // with addresses: the one asked
    QByteArray url;
    std::size_t attempts = 0;  // started so far
    Clock::time_point startAt;
    std::int64_t reportedTo = 0;  // bytes already told to progress
    QByteArray range;             // the Range header's value, alive while libcurl reads it
    // Of a 200 to a range read (a server or cache that ignores Range): the body's bytes before
    // the ones asked for, still to pass over.
    std::int64_t skip = 0;
    bool ended = false;  // every byte asked for is there: the rest of the reply is not read
    std::optional<QString> refused;
    std::array<char, CURL_ERROR_SIZE> error{};

    std::int64_t Expected() const { return read->length; }
    bool Whole() const { return read->length < 0; }
};

namespace {

// How long the next wait for socket activity may last: until a transfer waiting to be asked
// again is due, and kWaitMs at most.
int WaitMs(const std::vector<RangeReader::Transfer*>& retrying) {
    auto until = std::chrono::milliseconds(kWaitMs);
    const auto now = Clock::now();
    for (const RangeReader::Transfer* transfer : retrying)
        until = std::min(until, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::max(transfer->startAt - now, Clock::duration::zero())));
    return int(until.count());
}

// Keeps the body when the status fits what was asked and no byte passes the bound. A range
// read that gets the whole file (200) takes its bytes from it and stops reading after them.
std::size_t KeepBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<RangeReader::Transfer*>(user);
    std::size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool whole = status == 200 && !transfer.Whole();
    if (status != (transfer.Whole() || whole ? 200 : 206)) {
        transfer.refused = QStringLiteral("HTTP status %1").arg(status);
        return 0;
    }
    const std::size_t taken = length;
    if (whole) {
        const std::size_t passed = std::size_t(std::min<std::int64_t>(transfer.skip, length));
        transfer.skip -= std::int64_t(passed);
        data += passed;
        length = std::min<std::size_t>(
            length - passed, std::size_t(transfer.Expected() - transfer.read->bytes.size()));
    }
    const std::int64_t limit = transfer.Whole() ? transfer.read->bound : transfer.Expected();
    if (transfer.read->bytes.size() + std::int64_t(length) > limit) {
        transfer.refused = QStringLiteral("more bytes than asked for");
        return 0;
    }
    transfer.read->bytes.append(data, qsizetype(length));
    if (transfer.read->arriving) transfer.read->arriving(*transfer.read);
    if (whole && transfer.read->bytes.size() == transfer.Expected()) {
        transfer.ended = true;
        return 0;
    }
    return taken;
}

}  // namespace

RangeReader::RangeReader(const DownloadSettings& settings, std::function<bool()> stopRequested,
                         std::vector<int> retryPausesMs, MirrorSet* addresses)
    : settings_(settings),
      stopRequested_(std::move(stopRequested)),
      retryPausesMs_(std::move(retryPausesMs)),
      addresses_(addresses),
      multi_(curl_multi_init()) {}

RangeReader::~RangeReader() {
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void RangeReader::Start(Transfer& transfer) {
    RangeRead& read = *transfer.read;
    if (!transfer.easy) transfer.easy = curl_easy_init();
    CURL* easy = transfer.easy;
    curl_easy_reset(easy);
    transfer.url = read.url;
    if (addresses_) {
        transfer.at = 0;
        while (transfer.at + 1 < addresses_->Count() && !addresses_->Serving(transfer.at))
            ++transfer.at;
        transfer.url = addresses_->Address(transfer.at).toUtf8() + read.url;
    }
    curl_easy_setopt(easy, CURLOPT_URL, transfer.url.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &KeepBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    SetUpConnection(easy, settings_, transfer.error.data());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBytes);
    const std::int64_t have = read.bytes.size();
    if (transfer.Whole()) {
        read.bytes.clear();  // a whole file is read again from its start
    } else {
        read.bytes.reserve(qsizetype(read.length));
        transfer.range = QByteArray::number(read.from + have) + '-' +
                         QByteArray::number(read.from + read.length - 1);
        curl_easy_setopt(easy, CURLOPT_RANGE, transfer.range.constData());
    }
    transfer.skip = read.from + have;
    transfer.ended = false;
    transfer.refused.reset();
    transfer.error[0] = '\0';
    ++transfer.attempts;
    ++read.requests;
    curl_multi_add_handle(static_cast<CURLM*>(multi_), easy);
}

// code: the transfer's CURLcode. Sets the read's verdict, or gives true when the rest of it is to
// be asked for again at transfer.startAt.
bool RangeReader::Finish(Transfer& transfer, int code) {
    RangeRead& read = *transfer.read;
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer.easy);
    const auto result = CURLcode(code);
    const bool complete = transfer.Whole() || read.bytes.size() == read.length;
    if ((result == CURLE_OK || transfer.ended) && complete && !transfer.refused) {
        read.error = Error();
        return false;
    }
    if (MoveOn(transfer, code)) return true;
    const bool again = !transfer.refused && (result == CURLE_OK || Transient(result)) &&
                       transfer.attempts <= retryPausesMs_.size();
    if (again) {
        transfer.startAt =
            Clock::now() + std::chrono::milliseconds(retryPausesMs_[transfer.attempts - 1]);
        return true;
    }
    const QString reason =
        transfer.refused     ? *transfer.refused
        : result == CURLE_OK ? QStringLiteral("the reply ended after %1 of %2 bytes")
                                   .arg(read.bytes.size())
                                   .arg(read.length)
        : transfer.error[0] != '\0' ? QString::fromUtf8(transfer.error.data())
                                    : QString::fromUtf8(curl_easy_strerror(result));
    read.error = Error(transfer.refused ? ErrorKind::BadData : ErrorKind::Network, reason,
                       QString::fromUtf8(transfer.url));
    return false;
}

// Sets the transfer's address aside when the failure was the address's and another serves, and
// gives true when the read is then to go on at once from the next one.
bool RangeReader::MoveOn(Transfer& transfer, int code) {
    if (!addresses_ || (stopRequested_ && stopRequested_())) return false;
    const auto result = CURLcode(code);
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool complete = transfer.Whole() || transfer.read->bytes.size() == transfer.read->length;
    if (!AddressFault(result, status, complete)) return false;
    // Another transfer at the same address may have set it aside already.
    if (addresses_->Serving(transfer.at)) {
        if (!addresses_->CanMoveFrom(transfer.at)) return false;
        addresses_->SetAside(
            transfer.at, status >= 400 ? QStringLiteral("HTTP %1 from its chunk store").arg(status)
                         : result == CURLE_OK
                             ? QStringLiteral("its chunk store's reply broke off")
                             : QStringLiteral("its chunk store could not be read (%1)")
                                   .arg(QString::fromUtf8(curl_easy_strerror(result))));
    }
    transfer.attempts = 0;
    transfer.startAt = Clock::now();
    return true;
}

void RangeReader::Read(std::vector<RangeRead>& reads,
                       const std::function<void(std::int64_t)>& progress) {
    auto* multi = static_cast<CURLM*>(multi_);
    std::vector<Transfer> transfers(reads.size());
    std::deque<Transfer*> waiting;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        transfers[i].read = &reads[i];
        reads[i].bytes.resize(0);  // its room stays: a caller may hand one read's to the next
        reads[i].requests = 0;
        reads[i].error = Error(ErrorKind::Network, QStringLiteral("not read"));
        waiting.push_back(&transfers[i]);
    }
    std::vector<Transfer*> retrying;
    int running = 0;
    const auto fill = [&] {
        const auto now = Clock::now();
        for (auto it = retrying.begin(); it != retrying.end();) {
            if ((*it)->startAt > now) {
                ++it;
                continue;
            }
            waiting.push_front(*it);
            it = retrying.erase(it);
        }
        while (running < kConnections && !waiting.empty()) {
            Start(*waiting.front());
            waiting.pop_front();
            ++running;
        }
    };
    fill();
    while (running > 0 || !retrying.empty()) {
        if (stopRequested_ && stopRequested_()) break;
        int active = 0;
        curl_multi_perform(multi, &active);
        while (CURLMsg* message = curl_multi_info_read(multi, &active)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const CURLcode code = message->data.result;
            --running;
            if (Finish(*transfer, code)) retrying.push_back(transfer);
        }
        if (progress) {
            for (Transfer& transfer : transfers) {
                const std::int64_t now = transfer.read->bytes.size();
                if (now > transfer.reportedTo) progress(now - transfer.reportedTo);
                transfer.reportedTo = now;
            }
        }
        fill();
        // With nothing left to wait for, a poll would sleep its whole timeout.
        if (running == 0 && retrying.empty()) break;
        curl_multi_poll(multi, nullptr, 0, WaitMs(retrying), nullptr);
    }
    for (Transfer& transfer : transfers) {
        if (!transfer.easy) continue;
        curl_multi_remove_handle(multi, transfer.easy);
        curl_easy_cleanup(transfer.easy);
    }
    if (stopRequested_ && stopRequested_()) {
        for (RangeRead& read : reads)
            if (read.error) read.error = Error(ErrorKind::Stopped, QStringLiteral("stopped"));
    }
}

}  // namespace valdmoor
