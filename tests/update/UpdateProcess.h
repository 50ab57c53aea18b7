#pragma once
// Runs the real valdmoor-update binary (its path comes from the build) and collects what it
// printed and how it ended.

#include <QString>
#include <QStringList>

namespace valdmoor::test {

struct UpdateResult {
    int exitCode = -1;  // -1: the process ended on a signal or did not start
    QString out;        // stdout, UTF-8
    QString err;        // stderr, UTF-8
    QStringList OutLines() const;
};

// Runs valdmoor-update with args; stdin is closed, stdout and stderr are pipes (not terminals).
UpdateResult RunUpdate(const QStringList& args);
// The same with another build of it (valdmoor-update-faults).
UpdateResult RunUpdateBuild(const QString& binary, const QStringList& args);

// Runs valdmoor-publish with args and returns its exit status (-1 when it did not end normally).
int RunPublish(const QStringList& args);

// The path of the binary under test.
QString UpdateBinary();

}  // namespace valdmoor::test
