#pragma once
// Replacing the launcher's own build when the manifest's self entry names another one.

#include "File.h"

namespace valdmoor {

class TDownloaderThread;

// 0: the build is current, nothing done; 1: the new build is in place (or handed to update.sh,
// which starts it) and the run must return at once; -1: the download failed, the user was told.
int SelfUpdate(TDownloaderThread& run, File self);

}  // namespace valdmoor
