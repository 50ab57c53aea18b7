/*
 * Accepts the environment's file name only when the running executable carries the runtime entry.
 */
#include "platform/PortableLauncher.h"

#include <QFileInfo>

#include "platform/EmbeddedData.h"

namespace valdmoor {

std::optional<QString> PortableLauncherFile() {
    const QString named = qEnvironmentVariable("VALDMOOR_PORTABLE_FILE");
    if (named.isEmpty() || !QFileInfo(named).isAbsolute()) return std::nullopt;
    // Opened by path because OfRunningExecutable calls this function and would recurse.
    const EmbeddedData own = EmbeddedData::Open(QStringLiteral("/proc/self/exe"));
    if (own.Find(kPortableRuntimeEntryName) == nullptr) return std::nullopt;
    return named;
}

}  // namespace valdmoor
