#include "ClientProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace valdmoor {

bool StartClient(const QString& executablePath) {
    if (executablePath.isEmpty()) return false;
    // QProcess searches PATH for a bare name; the client is a file of the client's folder.
    const QString program = QFileInfo(executablePath).absoluteFilePath();
    if (program.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
        const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
        if (!wine.isEmpty()) return QProcess::startDetached(wine, {program});
    }
    return QProcess::startDetached(program, {});
}

}  // namespace valdmoor
