#pragma once
// Stand-in programs for tests: shell scripts that record how they were started (their argument
// vector and working folder) into a file, and helpers to read that record and to snapshot a
// folder tree.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace valdmoor::test {

struct StartRecord {
    QStringList arguments;  // $0 first, then the arguments
    QString folder;         // the working folder, links resolved
};

// Writes an executable (mode 0755) shell script at path with the given body after "#!/bin/sh".
void WriteScript(const QString& path, const QByteArray& body);
// A script that writes its StartRecord to record, whole (written aside, then renamed).
void WriteRecordingScript(const QString& path, const QString& record);
// Waits up to timeoutMs for record to appear and reads it; nullopt when it did not appear.
std::optional<StartRecord> WaitForRecord(const QString& record, int timeoutMs = 20000);

// Every path below root (relative, sorted), folders marked with a trailing "/", each file with
// its size and mode: equal snapshots mean nothing was added, removed or rewritten in size.
QStringList Snapshot(const QString& root);
// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& path);
// POSIX permission bits of path (07777 part of st_mode), -1 when it cannot be stat'ed.
int ModeBits(const QString& path);

}  // namespace valdmoor::test
