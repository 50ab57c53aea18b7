#include "engine/selfupdate/UpdateScript.h"

#include <QFile>
#include <QProcess>

#include "common/AtomicFile.h"
#include "engine/display/WriteFailure.h"

namespace valdmoor {

namespace {

QByteArray Name(const QString& path) {
    return ShellQuote(QFile::encodeName(path));
}

}  // namespace

QByteArray ShellQuote(const QByteArray& bytes) {
    QByteArray quoted = "'";
    for (const char c : bytes) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

QByteArray UpdateScriptText(const UpdateScriptPlan& plan) {
    QByteArray text;
    text += "#!/bin/sh\n";
    text += "cd -- " + Name(plan.folder) + " || exit 1\n";
    const QByteArray pid = QByteArray::number(static_cast<qlonglong>(plan.pid));
    // The launcher is closing on its own; it is ended only if it is still there after a while.
    text += "n=0; while kill -0 " + pid +
            " 2>/dev/null && [ \"$n\" -lt 30 ]; do sleep 0.1; n=$((n+1)); done\n";
    text += "kill " + pid + " 2>/dev/null\n";
    text += "sleep 2\n";
    // A killed script must leave a build the player can start at every step: the new build is
    // made executable before one rename puts it in place over the old one, and an old build at
    // another path goes only once the new one is there.
    const QByteArray arrived = Name(plan.newBuild.isEmpty() ? plan.selfPath : plan.newBuild);
    text += "chmod +x -- " + arrived + "\n";
    if (!plan.newBuild.isEmpty()) {
        text += "mv -f -- " + arrived + " " + Name(plan.selfPath) + "\n";
    }
    if (plan.oldBuild != plan.selfPath) {
        text += "rm -f -- " + Name(plan.oldBuild) + "\n";
    }
    text += Name(plan.selfPath) + " </dev/null >/dev/null 2>&1 &\n";
    text += "rm -f -- " + Name(plan.scriptPath) + "\n";
    return text;
}

Error WriteUpdateScript(const QString& path, const QByteArray& text) {
    if (const int error = ReplaceFileWhole(QFile::encodeName(path).toStdString(), text.constData(),
                                           std::size_t(text.size())))
        return Error::Sentence(ErrorKind::Disk,
                               QStringLiteral("Cannot write %1: %2").arg(path, ErrorText(error)),
                               path, error);
    return {};
}

bool StartUpdateScript(const QString& path) {
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {path});
}

}  // namespace valdmoor
