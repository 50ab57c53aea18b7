#include "UpdateProcess.h"

#include <QProcess>

namespace valdmoor::test {

QStringList UpdateResult::OutLines() const { return out.split(u'\n', Qt::SkipEmptyParts); }

QString UpdateBinary() { return QStringLiteral(VALDMOOR_UPDATE_BINARY); }

UpdateResult RunUpdate(const QStringList& args, int timeoutMs) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(UpdateBinary(), args);
    UpdateResult result;
    if (!process.waitForStarted()) return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
    return result;
}

int RunPublish(const QStringList& args) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(VALDMOOR_PUBLISH_BINARY), args);
    if (!process.waitForStarted() || !process.waitForFinished(120000)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace valdmoor::test
