#pragma once
// Reading "files.xml" into the self entry and the entry set.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/manifest/File.h"
#include "engine/run/Outcome.h"

namespace valdmoor {

class ProgressSink;
class WorkerPool;
// Sorted by PathLess, no two entries equal under it (of paths equal but for case, the first in
// the document wins), with room for one more element (the end marker planning appends).
using EntrySet = std::vector<File>;

// What the document element says of the publish as a whole (signed manifests carry it).
struct ManifestHeader {
    std::optional<std::uint64_t> serial;  // grows with every publish; empty when absent or bad
    QString published;                    // the publish time as the publisher wrote it
    QByteArray storeDictionary;           // the chunk store's dictionary digest, as written
};

// Empties entries and fills it from body; sets self (a default File when there is none) and,
// when header is given, *header. A plain document (UTF-8, entries that close themselves) is
// parsed 128 KiB at a time, the pieces side by side on pool's threads (or on a pool
// of its own when none is given), so that memory holds the body and the entries but never the
// whole document tree; anything else, and any document with a fault, is parsed whole, which reports
// every fault. Failed, after its own message (through sink.Message), when the document is
// refused. Throws Exception for a bad hash ("Invalid hash: "), a bad path ("Invalid path: ") and
// EConvertError for a bad timestamp. Attributes it does not know are ignored.
StageResult ParseManifest(const QByteArray& body, EntrySet& entries, File& self, ProgressSink& sink,
                          ManifestHeader* header = nullptr, WorkerPool* pool = nullptr);

// Throws Exception("Invalid path: " + path) unless path stays inside the client folder: no
// absolute path, drive or device prefix, no empty, "." or ".." component. The empty path of a
// missing self entry is not checked here.
void CheckManifestPath(const QString& path);

}  // namespace valdmoor
