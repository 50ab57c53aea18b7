/*
 * Prints a tool's messages and returns the matching exit status, so a caller can report and return
 * in one expression. Requested text goes to stdout, errors to stderr after the tool's name.
 */
#include "tools/common/ToolReport.h"

#include <cstdio>

#include "tools/common/ExitStatus.h"
#include "version/ValdmoorVersion.h"

namespace valdmoor::tools {

namespace {

void Write(std::FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

}  // namespace

ToolReport::ToolReport(QString toolName, QString usage, QString help)
    : toolName_(std::move(toolName)), usage_(std::move(usage)), help_(std::move(help)) {
    // The parameters have been moved from by now, so the fallback must read the members.
    if (help_.isEmpty()) help_ = usage_;
}

int ToolReport::Help() const {
    Write(stdout, help_);
    return kExitOk;
}

int ToolReport::Version() const {
    Write(stdout,
          toolName_ + QLatin1Char(' ') + QLatin1String(kProjectVersion) + QLatin1Char('\n'));
    return kExitOk;
}

int ToolReport::UsageError(const QString& error) const {
    // usage_ is written as it stands, so it must bring its own final newline.
    Write(stderr, toolName_ + QStringLiteral(": ") + error + QLatin1Char('\n') + usage_);
    return kExitUsage;
}

int ToolReport::Failure(const QString& message) const {
    Write(stderr, toolName_ + QStringLiteral(": ") + message + QLatin1Char('\n'));
    return kExitFailure;
}

}  // namespace valdmoor::tools
