/*
 * Keeps a table from manifest path to MD5, size and modification time, so that an unchanged file's
 * digest can be had without hashing it. Read parses the table from text, and Current answers from
 * it only while the file on disk still has the recorded size and time. Record changes the table in
 * memory alone, so its changes last only once Write has put the whole table back.
 */
#include "engine/chunks/KnownDigests.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include "common/AtomicFile.h"
#include "common/Hex.h"
#include "engine/run/StateFile.h"

namespace valdmoor {

namespace {

// Leaves md5 at zero for the caller to fill; a directory counts as no file.
std::optional<KnownDigests::Known> OnDisk(const QString& target) {
    const QFileInfo info(target);
    if (!info.isFile()) return std::nullopt;
    KnownDigests::Known known;
    known.size = info.size();
    known.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    return known;
}

}  // namespace

KnownDigests KnownDigests::Read(const QString& path) {
    KnownDigests record;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return record;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // The empty piece after the last newline ends here too.
        if (fields.size() < 4) continue;
        Known known;
        bool sized = false;
        bool timed = false;
        known.size = fields[1].toLongLong(&sized);
        known.modifiedMs = fields[2].toLongLong(&timed);
        const std::string_view hex(fields[0].constData(), std::size_t(fields[0].size()));
        if (fields[0].size() != 32 || !HexToBytes(hex, known.md5) || !sized || !timed) continue;
        // The path is the rest of the line: it may hold spaces.
        const qsizetype pathAt = fields[0].size() + fields[1].size() + fields[2].size() + 3;
        // With a size of "1024" and a time of 13 digits the path starts at 32 + 4 + 13 + 3 = 52. A
        // path listed twice keeps its later line.
        record.files_.insert(QString::fromUtf8(line.mid(pathAt)), known);
    }
    return record;
}

std::optional<Digest> KnownDigests::Current(const QString& manifestPath,
                                            const QString& target) const {
    const auto found = files_.constFind(manifestPath);
    if (found == files_.constEnd()) return std::nullopt;
    const std::optional<Known> now = OnDisk(target);
    // Both must be equal, so a file with an older time fails as well as a newer one.
    if (!now || now->size != found->size || now->modifiedMs != found->modifiedMs)
        return std::nullopt;
    return found->md5;
}

void KnownDigests::Record(const QString& manifestPath, const QString& target, const Digest& md5) {
    // A newline in the path would split the entry into two lines when it is read back.
    if (manifestPath.contains(QLatin1Char('\n'))) return;
    std::optional<Known> now = OnDisk(target);
    if (!now) {
        // An earlier entry must not outlive its file.
        files_.remove(manifestPath);
        return;
    }
    now->md5 = md5;
    files_.insert(manifestPath, *now);
}

bool KnownDigests::Write(const QString& path) const {
    QByteArray text;
    for (auto it = files_.constBegin(); it != files_.constEnd(); ++it) {
        text += QByteArray::fromStdString(ToHex(it->md5)) + ' ' + QByteArray::number(it->size) +
                ' ' + QByteArray::number(it->modifiedMs) + ' ' + it.key().toUtf8() + '\n';
    }
    return ReplaceFileOrRemove(QFile::encodeName(path).toStdString(), text.constData(),
                               std::size_t(text.size())) == 0;
}

QString KnownDigests::PathBeside(const QString& stateFilePath) {
    return BesideStateFile(stateFilePath, QStringLiteral("digests.dat"));
}

}  // namespace valdmoor
