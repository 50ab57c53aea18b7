#pragma once
// "data.dat": the newest applied timestamp, 8 bytes, little-endian IEEE-754 double, nothing else.

#include <QString>

#include "core/Error.h"
#include "core/Result.h"

namespace valdmoor {

// Reads up to 8 bytes into a zero-filled buffer; 0.0 when the file does not exist. An Error of
// kind Disk when it exists but cannot be opened or read.
Result<double> ReadStateFile(const QString& path);
// Writes the 8 bytes to a temporary file beside path, to disk, and renames it onto path: after a
// crash path holds the old value or the new one, never a part. An Error of kind Disk, "Cannot
// create file ...", when it cannot.
[[nodiscard]] Error WriteStateFile(const QString& path, double timestamp);
// appDir + the folder part of runCustom + "data.dat".
QString StateFilePath(const QString& appDir, const QString& runCustom);
// The file called name beside the state file at stateFilePath (the other records of the run).
QString BesideStateFile(const QString& stateFilePath, const QString& name);

}  // namespace valdmoor
