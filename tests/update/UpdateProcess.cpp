/*
 * Runs the updater and the publisher as child processes, waits for their exit code and output, and
 * hands these to the tests as Qt strings.
 */
#include "UpdateProcess.h"

#include <cstdio>
#include <stdexcept>

#include "RunProgram.h"

namespace valdmoor::test {

namespace {

// Spawned, not forked: the test process has threads (servers), and a forked copy of it must
// not run any code before exec.
ProgramResult Run(const QString& binary, const QStringList& args) {
    std::vector<std::string> arguments{binary.toStdString()};
    for (const QString& a : args) arguments.push_back(a.toStdString());
    try {
        // A launch that throws becomes a default-constructed result, so the test goes on to its
        // own checks instead of ending in an exception.
        return RunProgram(arguments);
    } catch (const std::runtime_error&) {
        return {};
    }
}

}  // namespace

QStringList UpdateResult::OutLines() const {
    // Blank lines are dropped, so the last element is the last printed text even when the output
    // ends with a newline.
    return out.split(u'\n', Qt::SkipEmptyParts);
}

QString UpdateBinary() {
    return QStringLiteral(VALDMOOR_UPDATE_BINARY);
}

UpdateResult RunUpdate(const QStringList& args) {
    return RunUpdateBuild(UpdateBinary(), args);
}

UpdateResult RunUpdateBuild(const QString& binary, const QStringList& args) {
    const ProgramResult program = Run(binary, args);
    UpdateResult result;
    result.exitCode = program.exitStatus;
    result.out = QString::fromStdString(program.out);
    result.err = QString::fromStdString(program.err);
    return result;
}

int RunPublish(const QStringList& args) {
    const ProgramResult program = Run(QStringLiteral(VALDMOOR_PUBLISH_BINARY), args);
    // Callers get only the exit code, so the reason for a failure is printed here.
    if (program.exitStatus != 0) fprintf(stderr, "%s", program.err.c_str());
    return program.exitStatus;
}

}  // namespace valdmoor::test
