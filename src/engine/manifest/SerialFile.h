#pragma once
// "serial.dat", beside data.dat: the publish serial of the newest signed manifest the client has
// accepted, as decimal digits and a line feed. A client with keys refuses a manifest with a
// smaller serial, so an old manifest (and the old builds it lists) cannot be replayed to it.
// Written atomically: a reader sees the previous serial or the new one.

#include <QString>
#include <cstdint>

#include "core/Error.h"
#include "core/Result.h"

namespace valdmoor {

// 0 when the file does not exist or does not hold a serial (nothing accepted yet). An Error of
// kind Disk when it exists but cannot be opened or read.
Result<std::uint64_t> ReadSerialFile(const QString& path);
// Replaces the file with serial, synced to disk, making its folder when missing; an Error of
// kind Disk, "Cannot create file ..." with the reason, when it cannot.
[[nodiscard]] Error WriteSerialFile(const QString& path, std::uint64_t serial);
// appDir + the folder part of runCustom + "serial.dat" (the folder of data.dat).
QString SerialFilePath(const QString& appDir, const QString& runCustom);

}  // namespace valdmoor
