/*
 * Turns the updater's output into plain lists and maps that tests can compare directly. JSON
 * output passes through JsonEvents first, and the lookups by event name work on its parsed result,
 * while a dry run's text lines are matched as they are. Folder snapshots are independent of both
 * and hold no open files.
 */
#include "ScriptOutput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace valdmoor::test {

std::vector<QJsonObject> JsonEvents(const QString& out) {
    std::vector<QJsonObject> events;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; the loop goes on to the next line.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(document.isObject()) << line.toStdString();
        if (document.isObject()) events.push_back(document.object());
    }
    return events;
}

std::vector<QJsonObject> EventsNamed(const std::vector<QJsonObject>& events, const QString& event) {
    std::vector<QJsonObject> named;
    for (const QJsonObject& e : events)
        if (e.value("event").toString() == event) named.push_back(e);
    return named;
}

QStringList PathsOf(const std::vector<QJsonObject>& events, const QString& event) {
    QStringList paths;
    for (const QJsonObject& e : EventsNamed(events, event)) paths << e.value("path").toString();
    return paths;
}

QStringList PlannedPaths(const QStringList& outLines) {
    // The greedy group runs up to the last size in the line: "Would fetch a (1).dat (5 bytes)"
    // gives "a (1).dat".
    static const QRegularExpression line(QStringLiteral(R"(^Would fetch (.*) \((\d+) bytes\)$)"));
    QStringList paths;
    for (const QString& text : outLines) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch()) paths << match.captured(1);
    }
    return paths;
}

std::map<QString, QString> FolderState(const QString& folder) {
    std::map<QString, QString> state;
    QStringList paths{folder};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) paths << it.next();
    for (const QString& path : paths) {
        struct stat st {};
        // lstat describes a symbolic link itself, not its target, so a link swapped for a file
        // shows.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        // Keys are relative, with the folder itself under an empty key. The octal mode includes
        // the file type, and nanoseconds are padded to nine digits, so 5 ns reads .000000005, not
        // .5.
        state[path.mid(folder.size())] = QStringLiteral("mode %1 size %2 mtime %3.%4")
                                             .arg(st.st_mode, 0, 8)
                                             .arg(st.st_size)
                                             .arg(st.st_mtim.tv_sec)
                                             .arg(st.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'));
    }
    return state;
}

}  // namespace valdmoor::test
