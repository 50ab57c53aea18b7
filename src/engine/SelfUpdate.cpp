#include "SelfUpdate.h"

#include "DownloaderThread.h"

namespace valdmoor {

// Placeholder until the self-update lands: the running build counts as current.
int SelfUpdate(TDownloaderThread&, File) { return 0; }

}  // namespace valdmoor
