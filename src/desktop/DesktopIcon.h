#pragma once
// The launcher's shortcut on the user's desktop, rewritten at every start with the current
// executable's path. UI thread.

#include <QString>

namespace valdmoor {

// Writes DESKTOP/name.desktop starting target in workingFolder, with description as its
// tooltip; the shortcut shows the name's last part ("Games/Valdmoor" puts "Valdmoor" into the
// existing folder Games). The icon is the PNG that target carries as its embedded entry "ICON",
// written to $XDG_DATA_HOME/icons/hicolor/256x256/apps/valdmoor-launcher.png; a target without one
// gets a shortcut without an icon. An empty name, a desktop folder that cannot be named or does not
// exist, or a shortcut that cannot be written: nothing, no message. An icon that cannot be
// written throws Exception("Assertion failure") before the shortcut is saved.
void CreateDesktopIcon(const QString& target, const QString& name, const QString& workingFolder,
                       const QString& description);

}  // namespace valdmoor
