#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <optional>

#include "desktop/DesktopEntry.h"

namespace valdmoor {
namespace {

// How long the helper that marks a file trusted may take before it is ended: gio may wait for
// a D-Bus service that never answers, and the launcher's start must not wait with it.
constexpr int kTrustHelperMilliseconds = 1500;

// folder/fileName.desktop as an absolute path, when fileName names a file inside folder whose
// folder exists.
std::optional<QString> TargetPath(const QString& folder, const QString& fileName) {
    if (folder.isEmpty() || fileName.isEmpty() || fileName.contains(QChar(u'\0')))
        return std::nullopt;
    const QStringList parts = fileName.split(u'/');
    for (const QString& part : parts)
        if (part.isEmpty() || part == u"." || part == u"..") return std::nullopt;
    QDir directory(folder);
    const QString subFolder = parts.mid(0, parts.size() - 1).join(u'/');
    if (!subFolder.isEmpty() && !directory.cd(subFolder)) return std::nullopt;
    if (!QFileInfo(directory.path()).isDir()) return std::nullopt;
    return directory.absoluteFilePath(parts.last() + QStringLiteral(".desktop"));
}

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= n;
    }
    return true;
}

// Writes bytes to a hidden temporary file beside target and renames it over target: readers see
// the old file or the whole new one. A symbolic link at target is replaced, not followed.
bool ReplaceFile(const QString& target, const QByteArray& bytes, mode_t mode) {
    QByteArray temporary =
        QFile::encodeName(QFileInfo(target).path() + QStringLiteral("/.desktop-entry-XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok) ::unlink(temporary.constData());
    return ok;
}

// GNOME's desktop runs a launcher only when the file is also marked trusted. The mark is a
// convenience: the helper's absence, failure or silence changes nothing.
void MarkTrusted(const QString& path) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty()) return;
    QProcess helper;
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    const QDeadlineTimer deadline(kTrustHelperMilliseconds);
    helper.start(gio, {QStringLiteral("set"), path, QStringLiteral("metadata::trusted"),
                       QStringLiteral("true")});
    if (!helper.waitForStarted(static_cast<int>(deadline.remainingTime()))) return;
    if (helper.waitForFinished(static_cast<int>(deadline.remainingTime()))) return;
    helper.kill();
    helper.waitForFinished(kTrustHelperMilliseconds);
}

}  // namespace

QString UserDesktopFolder() {
    const QString located = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (located.isEmpty() || QDir::isRelativePath(located)) return {};
    const QString folder = QDir::cleanPath(located);
    if (folder == QDir::cleanPath(QDir::homePath())) return {};
    return folder;
}

bool WriteDesktopEntry(const QString& folder, const QString& fileName, const DesktopEntry& entry) {
    const std::optional<QString> target = TargetPath(folder, fileName);
    if (!target) return false;
    if (!ReplaceFile(*target, DesktopEntryText(entry).toUtf8(), 0755)) return false;
    MarkTrusted(*target);
    return true;
}

}  // namespace valdmoor
