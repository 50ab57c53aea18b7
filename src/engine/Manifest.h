#pragma once
// Reading "files.xml" into the self entry and the entry set.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>

#include "engine/File.h"
#include "engine/Outcome.h"

namespace valdmoor {

class ProgressSink;
using EntrySet = std::set<File, PathLess>;  // the first of two paths equal but for case wins

// What the document element says of the publish as a whole (signed manifests carry it).
struct ManifestHeader {
    std::optional<std::uint64_t> serial;  // grows with every publish; empty when absent or bad
    QString published;                    // the publish time as the publisher wrote it
};

// Empties entries and fills it from body; sets self (a default File when there is none) and,
// when header is given, *header. Failed, after its own message (through sink.Message), when the
// document is refused. Throws Exception for a bad hash ("Invalid hash: "), a bad path ("Invalid
// path: ") and EConvertError for a bad timestamp. Attributes it does not know are ignored.
StageResult ParseManifest(const QByteArray& body, EntrySet& entries, File& self, ProgressSink& sink,
                          ManifestHeader* header = nullptr);

// Throws Exception("Invalid path: " + path) unless path stays inside the client folder: no
// absolute path, drive or device prefix, no empty, "." or ".." component. The empty path of a
// missing self entry is not checked here.
void CheckManifestPath(const QString& path);

}  // namespace valdmoor
