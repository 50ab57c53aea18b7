#pragma once
// The launcher inside a portable file's runtime. The portable file (src/portable) unpacks the
// runtime into the user's cache and starts the launcher there, naming itself in
// VALDMOOR_PORTABLE_FILE. That launcher carries only the entry kPortableRuntimeEntryName: it
// reads its embedded data from the portable file, and the portable file is the build it runs as
// (its folder is the client's, its digest the one the self entry compares, the file a
// self-update replaces). Any other build ignores the variable. Safe from any thread.

#include <QString>
#include <optional>

namespace valdmoor {

inline const QString kPortableRuntimeEntryName = QStringLiteral("PORTABLE/RUNTIME");

// The portable file this process runs as, or nullopt when it is no runtime's launcher started
// by one.
std::optional<QString> PortableLauncherFile();

}  // namespace valdmoor
