#include "desktop/ClientProcess.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace valdmoor {

namespace {

// The update service carries no file modes: a client the launcher installed has none of the
// execute bits it needs here. It gets those its read bits allow; a file already executable by
// anyone, or one that is not a regular file, is left as it is.
void MakeExecutable(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) != 0)
        return;
    ::chmod(native.constData(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
}

}  // namespace

bool StartClient(const QString& executablePath) {
    if (executablePath.isEmpty()) return false;
    // QProcess searches PATH for a bare name; the client is a file of the client's folder.
    const QString program = QFileInfo(executablePath).absoluteFilePath();
    if (program.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
        const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
        if (!wine.isEmpty()) return QProcess::startDetached(wine, {program});
    }
    MakeExecutable(program);
    return QProcess::startDetached(program, {});
}

}  // namespace valdmoor
