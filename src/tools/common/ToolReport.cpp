/*
 * Formats a tool's closing message, writes it to stdout or stderr and hands back the matching exit
 * status, which the caller returns from main.
 */
#include "tools/common/ToolReport.h"

#include <cstdio>

#include "tools/common/ExitStatus.h"
#include "version/ValdmoorVersion.h"

namespace valdmoor::tools {

namespace {

void Write(std::FILE* stream, const QString& text) {
    // The UTF-8 temporary lives until fputs returns, so the pointer stays valid.
    std::fputs(text.toUtf8().constData(), stream);
}

}  // namespace

ToolReport::ToolReport(QString toolName, QString usage, QString help)
    : FToolName(std::move(toolName)), FUsage(std::move(usage)), FHelp(std::move(help)) {
    // Tests the member, because the parameter has been moved from.
    if (FHelp.isEmpty()) FHelp = FUsage;
}

int ToolReport::Help() const {
    Write(stdout, FHelp);
    return kExitOk;
}

int ToolReport::Version() const {
    Write(stdout,
          FToolName + QLatin1Char(' ') + QLatin1String(kProjectVersion) + QLatin1Char('\n'));
    return kExitOk;
}

int ToolReport::UsageError(const QString& error) const {
    // The usage is written as it is, so it must bring its own final newline.
    Write(stderr, FToolName + QStringLiteral(": ") + error + QLatin1Char('\n') + FUsage);
    return kExitUsage;
}

int ToolReport::Failure(const QString& message) const {
    Write(stderr, FToolName + QStringLiteral(": ") + message + QLatin1Char('\n'));
    return kExitFailure;
}

}  // namespace valdmoor::tools
