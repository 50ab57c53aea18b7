#include "StandIn.h"

#include <sys/stat.h>

#include <QDirIterator>
#include <QFile>
#include <stdexcept>

#include "Waiting.h"

namespace valdmoor::test {
namespace {

QByteArray SingleQuoted(const QString& text) {
    QByteArray quoted = QFile::encodeName(text);
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

}  // namespace

void WriteScript(const QString& path, const QByteArray& body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write("#!/bin/sh\n" + body + "\n") < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
    file.close();
    if (::chmod(QFile::encodeName(path).constData(), 0755) != 0)
        throw std::runtime_error("cannot chmod " + path.toStdString());
}

void WriteRecordingScript(const QString& path, const QString& record) {
    const QByteArray part = SingleQuoted(record + QStringLiteral(".part"));
    WriteScript(path, "{ printf '%s\\0' \"$0\" \"$@\"; /bin/pwd -P; } > " + part + " && /bin/mv " +
                          part + " " + SingleQuoted(record));
}

std::optional<StartRecord> WaitForRecord(const QString& record, int timeoutMs) {
    if (!WaitForFile(record, std::chrono::milliseconds(timeoutMs))) return std::nullopt;
    QByteArray bytes = ReadAll(record);
    StartRecord result;
    const qsizetype lastNul = bytes.lastIndexOf('\0');
    for (const QByteArray& argument : bytes.left(lastNul).split('\0'))
        result.arguments << QFile::decodeName(argument);
    QByteArray folder = bytes.mid(lastNul + 1);
    if (folder.endsWith('\n')) folder.chop(1);  // pwd ends its line; the name itself may not
    result.folder = QFile::decodeName(folder);
    return result;
}

QStringList Snapshot(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = path.mid(root.size() + 1);
        if (info.isDir() && !info.isSymLink())
            entry += u'/';
        else
            entry += QStringLiteral(" %1 %2").arg(info.size()).arg(ModeBits(path), 0, 8);
        entries << entry;
    }
    entries.sort();
    return entries;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int ModeBits(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

}  // namespace valdmoor::test
