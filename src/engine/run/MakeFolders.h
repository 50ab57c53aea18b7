#pragma once
// Making a folder and whichever of its parents are missing, saying which one could not be made
// and why (QDir::mkpath says neither). Any thread.

#include <QString>

#include "core/Error.h"

namespace valdmoor {

// Makes path's missing folders, outermost first (mode 0777 less the umask). Empty when path is a
// folder at the end (one reached through a symbolic link counts); otherwise an Error of kind Disk
// whose Where() is the folder that could not be made, with the system's reason.
[[nodiscard]] Error MakeFolders(const QString& path);

}  // namespace valdmoor
