/*
 * Streams one downloaded file into an AtomicFile and hashes the same bytes on the way, so the
 * digest needs no second read. After the last Write, Finish yields the digest, and the caller then
 * chooses Commit or Discard.
 */
#include "engine/EntryWriter.h"

#include <QFile>

#include "engine/Assert.h"

namespace valdmoor {

std::unique_ptr<EntryWriter> EntryWriter::Create(const QString& target, bool executable,
                                                 int* error) {
    std::unique_ptr<AtomicFile> file =
        AtomicFile::Create(QFile::encodeName(target).toStdString(), 0666, true, error);
    if (!file) return nullptr;
    if (executable) file->MakeExecutable();
    return std::unique_ptr<EntryWriter>(new EntryWriter(target, std::move(file)));
}

EntryWriter::EntryWriter(QString target, std::unique_ptr<AtomicFile> file)
    : target_(std::move(target)), file_(std::move(file)) {
    VALDMOOR_ASSERT(md5_.Valid());
}

bool EntryWriter::Write(const char* data, std::size_t length, std::size_t* written) {
    // The digest takes all length bytes even if the write falls short: with 60 of 100 written,
    // written_ grows by 60 and the digest no longer describes the file.
    VALDMOOR_ASSERT(md5_.Update(data, length));
    const bool whole = file_->Write(data, length, written);
    written_ += static_cast<std::int64_t>(*written);
    return whole;
}

Digest EntryWriter::Finish() {
    Digest digest{};
    VALDMOOR_ASSERT(md5_.Final(digest));
    return digest;
}

bool EntryWriter::Commit() {
    // Not flushed file by file: a flush per file would cost more than fetching a small one.
    return file_->Commit(AtomicFile::Durability::Unsynced);
}

void EntryWriter::Discard() {
    file_->Discard();
}

}  // namespace valdmoor
