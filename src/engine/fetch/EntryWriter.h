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
// of them written, and Overran says so; that is no fault of the disk.
//
// One thread at a time (the update worker, or the thread a parallel decoder writes on). With
// HashOnThreads the digests are computed on two threads of the writer's own (DigestThreads.h).
// Every failing call leaves errno in Error().

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/AtomicFile.h"
#include "engine/fetch/DigestThreads.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class EntryWriter {
  public:
    // Creates the temporary file for target (a native path); null with *error = errno on failure.
    // With strongDigest the bytes are also hashed with SHA-256 (an entry that carries one).
    // With limit >= 0, no more than limit bytes are taken.
    static std::unique_ptr<EntryWriter> Create(const QString& target, bool executable, int* error,
                                               bool strongDigest = false, std::int64_t limit = -1);
    // The writer of entry: its execute bits, its SHA-256 when it carries one, and no more bytes
    // than its installed size when the manifest gives one.
    static std::unique_ptr<EntryWriter> Create(const QString& target, const File& entry,
                                               int* error) {
        return Create(target, entry.executable, error, entry.sha256.has_value(),
                      entry.installedSize);
    }

    static constexpr std::int64_t kWriteback = 8 << 20;

    // From here on the digests are computed on threads of their own, beside the writes (a large
    // file), which hand their failures to failure (the digests are then of no meaning). Once
    // bytes were written it does nothing: their digests go on where they began.
    void HashOnThreads(ThreadFailure& failure);

    // Adds the bytes to the digest and writes them; false when not all of them reached the file.
    // *written is the number that did. Bytes that would pass the limit are refused whole.
    bool Write(const char* data, std::size_t length, std::size_t* written);
    // The digest of everything written.
    Digest Finish();
    // The SHA-256 of everything written; nullopt for a writer created without strongDigest.
    std::optional<Sha256Digest> FinishStrong();
    // Renames the temporary file onto the target; false when that fails (temporary removed).
    bool Commit();
    // Removes the temporary file; the target is left as it was.
    void Discard();

    const QString& Target() const { return target_; }
    // The bytes that reached the file so far.
    std::int64_t BytesWritten() const { return written_; }
    int Error() const { return file_->Error(); }
    // Bytes were refused for passing the limit.
    bool Overran() const { return overran_; }

  private:
    EntryWriter(QString target, std::unique_ptr<AtomicFile> file, bool strongDigest,
                std::int64_t limit);

    QString target_;
    std::unique_ptr<AtomicFile> file_;
    Md5 md5_;
    std::optional<Sha256> sha256_;
    std::unique_ptr<DigestThreads> digestThreads_;  // when hashing on threads
    std::optional<Sha256Digest> strongDigest_;      // what digestThreads_ gave, for FinishStrong
    std::int64_t written_ = 0;
    std::int64_t limit_;  // -1: none
    bool overran_ = false;
};

}  // namespace valdmoor
