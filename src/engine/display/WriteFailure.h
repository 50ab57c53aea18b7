#pragma once
// What the user reads when a file of the client cannot be written: the file and the system's
// reason, led by the launcher's "FILE IN USE!" text only when the file is busy (ETXTBSY, EBUSY),
// never for a missing folder or a permission error. The message's caption is the error number
// in decimal. Any thread.

#include <QString>

#include "core/Error.h"

namespace valdmoor {

// True for the errors that mean another program holds the file.
bool IsBusy(int error);

// "<shownPath>: <strerror>", after fileInUse and an empty line when error IsBusy.
QString WriteFailureText(const QString& fileInUse, const QString& shownPath, int error);

// strerror of error, safe on any thread.
QString ErrorText(int error);

// A file of the run's own (data.dat, serial.dat) that cannot be written: "Cannot create file
// "<path>". <strerror>", of kind Disk.
Error CannotCreateFile(const QString& path, int error);

}  // namespace valdmoor
