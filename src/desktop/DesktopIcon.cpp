#include "desktop/DesktopIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <optional>

#include "core/Exception.h"
#include "desktop/DesktopEntry.h"
#include "platform/EmbeddedData.h"

namespace valdmoor {
namespace {

// $XDG_DATA_HOME (~/.local/share by default) is where icon themes look for the user's icons.
QString IconPath() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return {};
    return QDir(data).absoluteFilePath(
        QStringLiteral("icons/hicolor/256x256/apps/valdmoor-launcher.png"));
}

bool WriteIcon(const QString& path, const QByteArray& png) {
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path())) return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.commit();
}

// The icon file for the shortcut, or empty when target carries none. Throws when it carries one
// that cannot be written, as the shortcut would point at nothing.
QString InstallIcon(const QString& target) {
    const std::optional<QByteArray> png = EmbeddedData::Open(target).Read(QStringLiteral("ICON"));
    if (!png) return {};
    const QString path = IconPath();
    if (!WriteIcon(path, *png)) throw Exception(QStringLiteral("Assertion failure"));
    return path;
}

}  // namespace

void CreateDesktopIcon(const QString& target, const QString& name, const QString& workingFolder,
                       const QString& description) {
    if (name.isEmpty()) return;
    const QString desktop = UserDesktopFolder();
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir()) return;
    DesktopEntry entry;
    entry.name = name.section(u'/', -1);  // "Games/Valdmoor" shows as "Valdmoor"
    entry.exec = target;
    entry.workingFolder = workingFolder;
    entry.comment = description;
    entry.icon = InstallIcon(target);
    WriteDesktopEntry(desktop, name, entry);
}

}  // namespace valdmoor
