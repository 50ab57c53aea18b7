#pragma once
// Writes one downloaded file: the bytes go to a temporary file beside the target while their MD5
// is computed; Commit moves the temporary file into the target's place, so the previous file
// stays untouched until a complete, verified copy replaces it. A writer that is destroyed (or
// discarded) before Commit removes its temporary file. A replaced file keeps its permission
// bits; a new one gets 0666 less the umask.
//
// One thread at a time (the update worker). Every failing call leaves errno in Error().

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

#include "File.h"

struct evp_md_ctx_st;

namespace valdmoor {

class EntryWriter {
  public:
    // Creates the temporary file for target (a native path); null with *error = errno on failure.
    static std::unique_ptr<EntryWriter> Create(const QString& target, int* error);
    ~EntryWriter();
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    // Adds the bytes to the digest and writes them; false when not all of them reached the file.
    // *written is the number that did.
    bool Write(const char* data, std::size_t length, std::size_t* written);
    // Closes the temporary file and returns the digest of everything written.
    Digest Finish();
    // Renames the temporary file onto the target; false when that fails (temporary removed).
    bool Commit();
    // Removes the temporary file; the target is left as it was.
    void Discard();

    const QString& Target() const { return target_; }
    int Error() const { return error_; }

  private:
    EntryWriter(QString target, QByteArray temporary, int fd, int mode);

    QString target_;
    QByteArray temporary_;  // native path of the temporary file; empty once committed or removed
    int fd_ = -1;
    int mode_ = -1;  // permission bits to give the file; -1: leave the creation mode
    int error_ = 0;
    bool broken_ = false;  // closing or setting the mode failed: the copy is not trusted
    evp_md_ctx_st* md5_ = nullptr;
};

}  // namespace valdmoor
