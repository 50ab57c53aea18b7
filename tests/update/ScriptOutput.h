#pragma once
// What the tests of valdmoor-update's script outputs read: the --json events, the plan a dry run
// prints, and the state of a client folder to compare before and after a run.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

namespace valdmoor::test {

// Each line of out as a JSON object; a line that is not one fails the calling test and is left
// out.
std::vector<QJsonObject> JsonEvents(const QString& out);
// The events named event, in order.
std::vector<QJsonObject> EventsNamed(const std::vector<QJsonObject>& events, const QString& event);
// The "path" of each event named event, in order.
QStringList PathsOf(const std::vector<QJsonObject>& events, const QString& event);

// A list as one line, for readable comparisons.
inline std::string Joined(const QStringList& list) {
    return list.join(QStringLiteral(" | ")).toStdString();
}

// The paths of the "Would fetch PATH (N bytes)" lines of a dry run's text output, in order.
QStringList PlannedPaths(const QStringList& outLines);

// Every entry under folder, itself included: its kind, size, mode and modification time in
// nanoseconds, so that any file or folder created, removed, written or touched shows.
std::map<QString, QString> FolderState(const QString& folder);

}  // namespace valdmoor::test
