#pragma once
// The freedesktop Desktop Entry file that serves as the launcher's desktop shortcut: its text,
// where the user's desktop folder is, and writing the file there. Plain functions;
// WriteDesktopEntry starts a helper process, so it belongs to the UI thread, and waits for it 1.5 s
// at most.

#include <QString>

namespace valdmoor {

struct DesktopEntry {
    QString name;           // shown under the icon
    QString exec;           // absolute path of the program, started without arguments
    QString workingFolder;  // the folder it is started in; empty: no Path key
    QString icon;           // absolute path of an image file; empty: no Icon key
    QString comment;        // the tooltip; empty: no Comment key
};

// The file's text: one [Desktop Entry] group of an application that runs without a terminal.
// Every value is escaped for the key-file format, so no name, path or comment can end its line
// and add keys; Exec quotes the program as one argument, field codes disabled.
QString DesktopEntryText(const DesktopEntry& entry);

// The user's desktop folder (XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop), without a
// trailing "/". Empty when none can be named, or when it is the home folder itself, which is
// how a desktop is switched off.
QString UserDesktopFolder();

// Writes folder/fileName.desktop, replacing an existing file at once and as a whole; the new
// file has mode 0755 so that desktops treat it as a launcher, and, where the gio command exists,
// is marked trusted (GNOME; failure ignored). fileName may name a sub-folder ("Games/Valdmoor"):
// that folder must exist already, nothing is created. A fileName with an empty, "." or ".."
// component, or a NUL, is refused, so nothing is ever written outside folder. False when
// anything fails; no partly written file is left behind.
bool WriteDesktopEntry(const QString& folder, const QString& fileName, const DesktopEntry& entry);

}  // namespace valdmoor
