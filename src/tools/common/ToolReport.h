#pragma once
// How a tool speaks to its user when it stops: the help or the version on stdout, a usage error or
// a failure on stderr as "TOOL: TEXT". Each call returns the exit status to end with. Texts go
// out as UTF-8.

#include <QString>

namespace valdmoor::tools {

class ToolReport {
  public:
    // usage follows every usage error; help is what --help prints (usage when empty).
    ToolReport(QString toolName, QString usage, QString help = {});

    // The help on stdout: kExitOk.
    int Help() const;
    // "TOOL VERSION" on stdout, the project's version: kExitOk.
    int Version() const;
    // "TOOL: ERROR" and the usage on stderr: kExitUsage.
    int UsageError(const QString& error) const;
    // "TOOL: MESSAGE" on stderr: kExitFailure.
    int Failure(const QString& message) const;

  private:
    QString toolName_;
    QString usage_;
    QString help_;
};

}  // namespace valdmoor::tools
