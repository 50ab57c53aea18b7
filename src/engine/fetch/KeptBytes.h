#pragma once
// The compressed bytes of a large entry that have arrived so far, kept beside its target so
// that a later request (in the same run or the next one) asks only for the rest. The file is
// hidden and named after the entry's MD5 (".valdmoor-<32 hex digits>.kept"), so the bytes of
// another published version of the file are never taken for its beginning. They are only a
// start: what they decode to is written and checked like any download.
//
// One thread at a time (the update worker). A file that cannot be kept (no room, no rights)
// is never an error of the download: the transfer goes on without it.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "core/Error.h"
#include "engine/manifest/File.h"

namespace valdmoor {

class KeptBytes {
  public:
    // The kept-bytes file of entry, in the folder of target (a native path).
    static QString PathFor(const QString& target, const File& entry);
    // The name alone, and whether a name is one of them.
    static QString NameFor(const File& entry);
    static bool IsKeptName(const QString& name);

    // Opens (or creates, empty) the file of entry beside target; when that fails, no file and
    // why (the path, errno; a link or anything but a regular file by that name is refused).
    struct Opened {
        std::unique_ptr<KeptBytes> kept;
        Error error;
    };
    static Opened Open(const QString& target, const File& entry);
    ~KeptBytes();
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;

    std::int64_t Size() const { return size_; }
    // Adds bytes at the end; false (and nothing more is kept) when they could not all be written.
    bool Append(const char* data, std::size_t length);
    // Empties the file: the bytes will arrive again from the first.
    bool Restart();
    // Hands the kept bytes to take from the first, in pieces; false when reading fails or take
    // returns false.
    bool ReadBack(const std::function<bool(char*, std::size_t)>& take) const;
    // Removes the file (the entry is done, or its bytes cannot be used).
    void Remove();

  private:
    KeptBytes(QString path, int fd, std::int64_t size);

    QString path_;
    int fd_ = -1;
    std::int64_t size_ = 0;
};

// Removes the kept-bytes files of found that are not named in keep (both native paths, as
// PathFor gives them), and every symbolic link of found (the link, never what it points to);
// nothing else. Only for folders no other run is writing into.
void RemoveKeptBytesExcept(const std::vector<QString>& found, const std::set<QString>& keep);

}  // namespace valdmoor
