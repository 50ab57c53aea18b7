#pragma once
// update.sh: the hand-over from a running launcher to its new build. The script ends the old
// process, waits about two seconds, makes the new build executable, renames it over the old one
// (one step: a build stays in place whenever the script is killed), removes an old build left at
// another path, starts the new one detached and removes itself. POSIX sh; every name is an absolute
// path in single quotes and follows "--" where the command takes it, so no name can become an
// option, a second command or an expansion.

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "core/Error.h"

namespace valdmoor {

struct UpdateScriptPlan {
    std::int64_t pid = 0;  // the running launcher
    QString folder;        // the launcher's folder: the new build starts there
    QString oldBuild;      // the running launcher's file
    QString newBuild;      // where the new build arrived ("<self>.new"); empty: it is already
                           // at selfPath
    QString selfPath;      // the build to start
    QString scriptPath;    // update.sh itself
};

// A shell word that stands for exactly these bytes: 'text' with each ' written as '\''.
QByteArray ShellQuote(const QByteArray& bytes);
// The script's text, UTF-8 (file names in their on-disk form), one LF after every line.
QByteArray UpdateScriptText(const UpdateScriptPlan& plan);
// Replaces any older file at path with text; an Error of kind Disk, "Cannot write PATH: reason",
// when it cannot be written.
[[nodiscard]] Error WriteUpdateScript(const QString& path, const QByteArray& text);
// Starts /bin/sh on the script, detached from this process; false when it did not start.
bool StartUpdateScript(const QString& path);

}  // namespace valdmoor
