/*
 * Collects what one transfer reports, so that code outside the libcurl callbacks can tell how it
 * went. SetAddress comes first, then Begin, the transfer and End. Begin clears the last transfer's
 * results but leaves the address and the server's text, which outlives its reply.
 */
#include "engine/fetch/Reply.h"

#include <algorithm>

namespace valdmoor {

namespace {

// Of a refused reply only this much is kept: enough for its reason, never a page of it.
constexpr qsizetype kRefusedTextRoom = 4096;

}  // namespace

void Reply::SetAddress(QByteArray url, RequestKind kind) {
    url_ = std::move(url);
    kind_ = kind;
}

void Reply::Begin(CURL* handle) {
    handle_ = handle;
    status_ = 0;
    type_.clear();
    refusedText_.clear();
    encoded_ = false;
    curlError_.fill('\0');
    failure_ = Error();
    notice_.reset();
    textCame_ = false;
}

void Reply::End(CURL* handle) {
    handle_ = nullptr;
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) status_ = status;
    const char* type = nullptr;
    // The string belongs to the handle, so its bytes are copied.
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
        type_ = type;
}

long Reply::Status() {
    // Once a status is known it is not asked for again until Begin.
    if (status_ == 0 && handle_ != nullptr) {
        long status = 0;
        if (curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
            status_ = status;
    }
    return status_;
}

// Takes the bytes as long as there is room for them, then ends the transfer.
std::size_t Reply::KeepRefused(const char* data, std::size_t length) {
    // With 4000 bytes kept and 200 arriving, 96 are added and 0 is returned, which libcurl takes
    // for a write error.
    const qsizetype room = kRefusedTextRoom - refusedText_.size();
    refusedText_.append(data, std::min(qsizetype(length), std::max(room, qsizetype(0))));
    return qsizetype(length) <= room ? length : 0;
}

void Reply::Fail(Error error, std::optional<Notice> notice) {
    failure_ = std::move(error);
    if (notice) notice_ = std::move(notice);
}

void Reply::NotSent(Error error) {
    failure_ = std::move(error);
    notice_.reset();
    textCame_ = false;
}

std::optional<Notice> Reply::TakeNotice() {
    std::optional<Notice> notice = std::move(notice_);
    // A moved-from optional still holds a value, so without the reset HasNotice would stay true.
    notice_.reset();
    return notice;
}

void Reply::TextInPlace(QString text, std::int64_t at) {
    serverText_ = std::move(text);
    textCame_ = true;
    textAt_ = at;
    Fail(Error(ErrorKind::BadData, QStringLiteral("the reply is not bzip2 data")));
}

}  // namespace valdmoor
