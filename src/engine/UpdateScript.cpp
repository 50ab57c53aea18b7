#include "UpdateScript.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include "Exception.h"

namespace valdmoor {

namespace {

QByteArray Name(const QString& path) {
    return ShellQuote(QFile::encodeName(path));
}

}  // namespace

QByteArray ShellQuote(const QByteArray& bytes) {
    QByteArray quoted = "'";
    for (const char c : bytes) {
        // A single-quoted shell word cannot contain a quote, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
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
    text += "kill " + QByteArray::number(static_cast<qlonglong>(plan.pid)) + " 2>/dev/null\n";
    text += "sleep 2\n";
    // When the new build was written straight over the old one, removing it would lose it.
    if (plan.oldBuild != plan.selfPath || !plan.newBuild.isEmpty()) {
        text += "rm -f -- " + Name(plan.oldBuild) + "\n";
    }
    if (!plan.newBuild.isEmpty()) {
        text += "mv -f -- " + Name(plan.newBuild) + " " + Name(plan.selfPath) + "\n";
    }
    text += "chmod +x -- " + Name(plan.selfPath) + "\n";
    text += Name(plan.selfPath) + " </dev/null >/dev/null 2>&1 &\n";
    text += "rm -f -- " + Name(plan.scriptPath) + "\n";
    return text;
}

void WriteUpdateScript(const QString& path, const QByteArray& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        throw Exception(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                        file.errorString());
    }
}

bool StartUpdateScript(const QString& path) {
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {path});
}

}  // namespace valdmoor
