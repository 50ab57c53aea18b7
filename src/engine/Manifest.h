#pragma once
// Reading "files.xml" into the self entry and the entry set.

#include <QByteArray>
#include <set>

#include "engine/File.h"
#include "engine/Outcome.h"

namespace valdmoor {

class ProgressSink;
using EntrySet = std::set<File, PathLess>;  // the first of two paths equal but for case wins

// Empties entries and fills it from body; sets self (a default File when there is none).
// Failed, after its own message (through sink.Message), when the document is refused. Throws
// Exception for a bad hash ("Invalid hash: "), a bad path ("Invalid path: ") and EConvertError
// for a bad timestamp.
StageResult ParseManifest(const QByteArray& body, EntrySet& entries, File& self,
                          ProgressSink& sink);

// Throws Exception("Invalid path: " + path) unless path stays inside the client folder: no
// absolute path, drive or device prefix, no empty, "." or ".." component. The empty path of a
// missing self entry is not checked here.
void CheckManifestPath(const QString& path);

}  // namespace valdmoor
