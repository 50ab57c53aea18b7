#pragma once
// The settings this build carries: the settings block that quillmark writes into the executable
// (news page, update service, game client path) and the stored timestamp of "data.dat" beside
// the client. Main thread, once, before any update run exists.

#include <QByteArray>
#include <QString>

#include "launcher/ShellState.h"

namespace valdmoor {

// The decoded settings block. The three strings come from the running executable's block, the
// manifest keys from its keys entry (Exception when that is damaged), the mirror addresses from
// its mirrors entry; the shortcut name and both flags are not carried and stay empty / false.
struct Settings : SettingsValues {
    explicit Settings(double initialTimestamp);
};

// Fills AppSettings from a Settings record, then replaces its storedTimestamp by the first 8
// bytes of "data.dat" (launcher folder + the folder part of runCustom) when that file exists.
// Throws Exception when "data.dat" exists but cannot be opened; AppSettings then holds the
// block's values and the timestamp 0.0.
void LoadSettings();

// The launcher's folder, with a trailing "/", and its own executable.
QString LauncherFolder();
QString LauncherFile();

}  // namespace valdmoor
