#include "engine/fetch/EntryTargets.h"

#include <QFileInfo>

namespace valdmoor {

EntryTargets::EntryTargets(const DownloadSettings& settings, QString selfTarget)
    : appDir_(settings.appDir),
      launcherPath_(settings.launcherPath),
      replaceInPlace_(settings.replaceInPlace),
      selfTarget_(std::move(selfTarget)) {}

QString EntryTargets::ClientPath(const QString& manifestPath) const {
    return valdmoor::ClientPath(appDir_, manifestPath);
}

// The running launcher cannot be overwritten while it runs, so update.sh moves its ".new" into
// place; a build that does not run (the console's --launcher) is replaced in place, and no
// other file is ever taken for it: the same name in the same folder, the folders compared as
// the file system resolves them.
QString EntryTargets::TargetFor(const File& entry, bool firstOfStage) const {
    if (firstOfStage && !selfTarget_.isEmpty()) return selfTarget_;
    const QString target = ClientPath(entry.path);
    if (!firstOfStage || replaceInPlace_ || launcherPath_.isEmpty()) return target;
    const QFileInfo launcher(launcherPath_);
    const QFileInfo file(target);
    if (file.fileName() != launcher.fileName()) return target;
    const QString folder = QFileInfo(file.path()).canonicalFilePath();
    if (!folder.isEmpty() && folder == QFileInfo(launcher.path()).canonicalFilePath())
        return target + QStringLiteral(".new");
    return target;
}

}  // namespace valdmoor
