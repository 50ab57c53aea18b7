/*
 * Takes one file's bytes through its digests into a temporary file that PutInPlace later renames
 * onto the target. HashOnThreads, if wanted, comes after Open and before the first bytes; from
 * then on Append hands the bytes to DigestThreads instead of md5_ and sha256_. Finish comes once,
 * after the last Append, and FinishStrong after it. written_ counts the bytes that reached the
 * file, and both the limit and the writeback steps go by it.
 */
#include "engine/fetch/EntryWriter.h"

#include <QFile>

#include "core/Assert.h"

namespace valdmoor {

Result<std::unique_ptr<EntryWriter>> EntryWriter::Open(const QString& target, bool executable,
                                                       bool strongDigest, std::int64_t limit) {
    int error = 0;
    std::unique_ptr<AtomicFile> file =
        AtomicFile::Create(QFile::encodeName(target).toStdString(), 0666, true, &error);
    if (!file) return Error::FromErrno(ErrorKind::Disk, error, {}, target);
    if (executable) file->MakeExecutable();
    return std::unique_ptr<EntryWriter>(
        new EntryWriter(target, std::move(file), strongDigest, limit));
}

EntryWriter::EntryWriter(QString target, std::unique_ptr<AtomicFile> file, bool strongDigest,
                         std::int64_t limit)
    : target_(std::move(target)), file_(std::move(file)), limit_(limit) {
    VALDMOOR_ASSERT(md5_.Valid());
    if (strongDigest) {
        sha256_.emplace();
        VALDMOOR_ASSERT(sha256_->Valid());
    }
}

void EntryWriter::HashOnThreads(ThreadFailure& failure) {
    if (written_ != 0 || digestThreads_) return;  // the digests have begun where they are
    digestThreads_ = std::make_unique<DigestThreads>(sha256_.has_value(), failure);
    digestFailure_ = &failure;
}

Error EntryWriter::Append(const char* data, std::size_t length, std::size_t* written) {
    std::size_t done = 0;
    if (written != nullptr) *written = 0;
    // Checked before anything is hashed or written, so a refused call changes neither digests nor
    // file. With a limit of 100 and 90 written, 10 more bytes pass and 11 are refused; a negative
    // limit turns the check off.
    if (limit_ >= 0 && written_ + std::int64_t(length) > limit_)
        return Error(ErrorKind::BadData,
                     QStringLiteral("unpacks to more than its listed size of %1 bytes").arg(limit_),
                     target_);
    if (digestThreads_) {
        digestThreads_->Add(data, length);
    } else {
        VALDMOOR_ASSERT(md5_.Update(data, length));
        if (sha256_) VALDMOOR_ASSERT(sha256_->Update(data, length));
    }
    const bool whole = file_->Write(data, length, &done);
    if (written != nullptr) *written = done;
    const std::int64_t before = written_;
    written_ += static_cast<std::int64_t>(done);
    // True when this write crossed a multiple of kWriteback: going from 7 MiB to 9 MiB gives an
    // end of 8 MiB, and writeback starts for the range from 0 to 8 MiB. The bytes past that wait
    // for the next crossing.
    if (written_ / kWriteback != before / kWriteback) {
        const std::int64_t end = written_ / kWriteback * kWriteback;
        file_->StartWriteback(off_t(end - kWriteback), off_t(kWriteback));
    }
    return whole ? Error() : DiskError(file_->Error());
}

Digest EntryWriter::Finish() {
    Digest digest{};
    if (digestThreads_) {
        DigestThreads::Digests digests = digestThreads_->Finish();
        // The threads are done, but digestFailure_ stays set, so DigestsLost can still be asked
        // afterwards.
        digestThreads_.reset();
        strongDigest_ = digests.sha256;
        return digests.md5;
    }
    VALDMOOR_ASSERT(md5_.Final(digest));
    return digest;
}

std::optional<Sha256Digest> EntryWriter::FinishStrong() {
    // With digest threads the value comes from Finish, which must have run first; sha256_ itself
    // was given no bytes then.
    if (strongDigest_) return strongDigest_;
    if (!sha256_) return std::nullopt;
    Sha256Digest digest{};
    VALDMOOR_ASSERT(sha256_->Final(digest));
    return digest;
}

Error EntryWriter::PutInPlace() {
    // Not flushed file by file: a flush per file would cost more than fetching a small one.
    if (file_->Commit(AtomicFile::Durability::Unsynced)) return {};
    return DiskError(file_->Error());
}

void EntryWriter::Discard() {
    file_->Discard();
}

Error EntryWriter::DiskError(int errnum) const {
    return Error::FromErrno(ErrorKind::Disk, errnum, {}, target_);
}

}  // namespace valdmoor
