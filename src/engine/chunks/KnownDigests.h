#pragma once
// "digests.dat", beside data.dat: the MD5 of each file of the client as the last successful run
// left it, with the size and modification time it had then. A file whose size and time still
// match is taken to hold that version without hashing it again: the same trust the quick check
// gives a file not newer than data.dat. The update uses it only to choose a delta (a wrong choice
// makes a file that fails its own verification, and the ordinary fetch brings it instead); a
// full check does not read it.
//
// One line per file: "<md5 hex> <size> <mtime ms> <manifest path>", UTF-8. Written whole to a
// temporary beside it and renamed, as data.dat is. Threads: any one at a time.

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/Md5.h"

namespace valdmoor {

class KnownDigests {
  public:
    struct Known {
        Digest md5{};
        std::int64_t size = 0;
        std::int64_t modifiedMs = 0;
    };

    // The record at path; empty when it is missing or cannot be read (lines that do not read are
    // skipped).
    static KnownDigests Read(const QString& path);

    // manifestPath's MD5 when the file at target still has the recorded size and time.
    std::optional<Digest> Current(const QString& manifestPath, const QString& target) const;

    // Records the file at target (as it is on disk now) as holding md5; a file that is not there
    // is left out.
    void Record(const QString& manifestPath, const QString& target, const Digest& md5);

    // Writes the record to path; false when it cannot (then the record at path is removed, so
    // that no stale one stays).
    bool Write(const QString& path) const;

    // data.dat's path with the record's name.
    static QString PathBeside(const QString& stateFilePath);

  private:
    QHash<QString, Known> files_;
};

}  // namespace valdmoor
