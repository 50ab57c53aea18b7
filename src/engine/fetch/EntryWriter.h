#pragma once
// Writes one downloaded file: the bytes go to a temporary file beside the target (AtomicFile)
// while their MD5 (and, when asked for, their SHA-256) is computed; Commit moves the temporary
// file into the target's place, so the previous file stays untouched until a complete, verified
// copy replaces it. A writer that is destroyed (or discarded) before Commit removes its
// temporary file. A replaced file keeps its permission bits; a new one gets 0666 less the umask;
// an executable one also gets an execute bit wherever it has a read bit.
//
// The bytes of a long file are handed to the system's writeback every kWriteback bytes as
// they are written, so that the sync of the client's folder at the end of a run finds little
// left to write.
//
// A writer may be bounded (the entry's installed size): bytes past the bound are refused, none
// of them written, with an Error of kind BadData; that is no fault of the disk.
//
// One thread at a time (the update worker, or the thread a parallel decoder writes on). With
// HashOnThreads the digests are computed on two threads of the writer's own (DigestThreads.h).
// Every step the disk fails returns an Error of kind Disk: the target, errno and its words.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/AtomicFile.h"
#include "core/Error.h"
#include "core/Result.h"
#include "engine/fetch/DigestThreads.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class EntryWriter {
  public:
    // Creates the temporary file for target (a native path). With strongDigest the bytes are
    // also hashed with SHA-256 (an entry that carries one). With limit >= 0, no more than limit
    // bytes are taken.
    static Result<std::unique_ptr<EntryWriter>> Open(const QString& target, bool executable,
                                                     bool strongDigest = false,
                                                     std::int64_t limit = -1);
    // The writer of entry: its execute bits, its SHA-256 when it carries one, and no more bytes
    // than its installed size when the manifest gives one.
    static Result<std::unique_ptr<EntryWriter>> Open(const QString& target, const File& entry) {
        return Open(target, entry.executable, entry.sha256.has_value(), entry.installedSize);
    }

    static constexpr std::int64_t kWriteback = 8 << 20;

    // From here on the digests are computed on threads of their own, beside the writes (a large
    // file), which hand their failures to failure (the digests are then of no meaning). Once
    // bytes were written it does nothing: their digests go on where they began.
    void HashOnThreads(ThreadFailure& failure);
    // The digests are of no meaning: a thread they were computed on failed.
    bool DigestsLost() const { return digestFailure_ != nullptr && digestFailure_->Failed(); }

    // Adds the bytes to the digest and writes them. Empty when all of them reached the file; an
    // Error of kind Disk when not (*written, when given, is the number that did), or of kind
    // BadData when they would pass the limit (refused whole, none written).
    [[nodiscard]] Error Append(const char* data, std::size_t length,
                               std::size_t* written = nullptr);
    // The digest of everything written.
    Digest Finish();
    // The SHA-256 of everything written; nullopt for a writer created without strongDigest.
    std::optional<Sha256Digest> FinishStrong();
    // Renames the temporary file onto the target; on failure the temporary file is removed.
    [[nodiscard]] Error PutInPlace();
    // Removes the temporary file; the target is left as it was.
    void Discard();

    const QString& Target() const { return target_; }
    // The bytes that reached the file so far.
    std::int64_t BytesWritten() const { return written_; }

  private:
    EntryWriter(QString target, std::unique_ptr<AtomicFile> file, bool strongDigest,
                std::int64_t limit);
    Error DiskError(int errnum) const;  // of the file system call that failed on target_

    QString target_;
    std::unique_ptr<AtomicFile> file_;
    Md5 md5_;
    std::optional<Sha256> sha256_;
    std::unique_ptr<DigestThreads> digestThreads_;  // when hashing on threads
    const ThreadFailure* digestFailure_ = nullptr;  // where digestThreads_ hand their failures
    std::optional<Sha256Digest> strongDigest_;      // what digestThreads_ gave, for FinishStrong
    std::int64_t written_ = 0;
    std::int64_t limit_;  // -1: none
};

}  // namespace valdmoor
