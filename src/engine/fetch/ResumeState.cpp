#include "engine/fetch/ResumeState.h"

#include <QByteArray>
#include <cstdio>

namespace valdmoor {

namespace {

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

}  // namespace

void ResumeState::Begin(CURL* handle, const QString& target, const File& entry) {
    KeptBytes::Opened opened = KeptBytes::Open(target, entry);
    kept_ = std::move(opened.kept);
    whyNotKept_ = std::move(opened.error);
    settled_ = false;
    startOver_ = false;
    resumedFromKept_ = false;
    askedFrom_ = 0;
    if (!kept_) return;
    if (kept_->Size() >= entry.size && !kept_->Restart()) {
        kept_.reset();
        return;
    }
    askedFrom_ = kept_->Size();
    if (askedFrom_ > 0)
        curl_easy_setopt(handle, CURLOPT_RANGE,
                         (QByteArray::number(qlonglong(askedFrom_)) + '-').constData());
}

Error ResumeState::Settle(long status, CURL* handle, const Replay& replay) {
    settled_ = true;
    if (askedFrom_ == 0) return {};
    if (status != 206) {  // a server that ignores Range brings the whole stream again
        askedFrom_ = 0;
        if (!kept_->Restart()) Drop();
        return {};
    }
    if (!ContinuesAt(handle, askedFrom_)) {
        StartOver();
        return Error(ErrorKind::BadData,
                     QStringLiteral("the reply's Content-Range does not continue the kept bytes"));
    }
    // The kept bytes go through the decoder again, so that what is written is the whole file
    // and is checked as such. They are out of kept_ meanwhile: a fault the replay meets may start
    // the entry over, which lets them go only once the replay has returned.
    resumedFromKept_ = true;
    std::unique_ptr<KeptBytes> replaying = std::move(kept_);
    Error refused;
    const bool replayed = replaying->ReadBack([&](char* piece, std::size_t length) {
        refused = replay(piece, length);
        return !refused;
    });
    if (replayed) {
        kept_ = std::move(replaying);
        return {};
    }
    replaying->Remove();
    startOver_ = true;
    if (refused) return refused;
    resumedFromKept_ = false;
    return Error(ErrorKind::Disk, QStringLiteral("the kept bytes cannot be read"));
}

void ResumeState::Keep(const char* data, std::size_t length, std::int64_t entrySize) {
    if (kept_ && !kept_->Append(data, length)) kept_.reset();
    if (kept_ && kept_->Size() >= entrySize) Drop();
}

void ResumeState::Drop() {
    if (!kept_) return;
    kept_->Remove();
    kept_.reset();
}

void ResumeState::End(bool finished, CURLcode code, long status) {
    resumedFromKept_ = false;
    if (!kept_) return;
    if (finished || startOver_) {
        kept_->Remove();
    } else if (code == CURLE_HTTP_RETURNED_ERROR && status == 416 && askedFrom_ > 0) {
        kept_->Remove();
        startOver_ = true;
    }
    kept_.reset();
}

std::optional<int> ResumeState::PauseBefore(std::size_t attempt) const {
    if (attempt == 0 || attempt > pauses_.size()) return std::nullopt;
    return pauses_[attempt - 1];
}

}  // namespace valdmoor
