/*
 * Keeps one timestamp as eight bytes whose order does not depend on the machine, and derives where
 * that file and its neighbours lie. The path functions work on text alone and touch no disk.
 */
#include "engine/run/StateFile.h"

#include <QFile>
#include <QtEndian>
#include <cstring>

#include "common/AtomicFile.h"
#include "engine/display/WriteFailure.h"
#include "engine/manifest/File.h"

namespace valdmoor {

Result<double> ReadStateFile(const QString& path) {
    QFile file(path);
    // 0.0 is also the value QuickCheck takes as no stored timestamp, which leads to a full check.
    if (!file.exists()) return 0.0;
    if (!file.open(QIODevice::ReadOnly))
        return Error::Sentence(
            ErrorKind::Disk,
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()), path);
    unsigned char bytes[8] = {};
    // A short file leaves zeros; one that cannot be read is no stored timestamp of 0.
    if (file.read(reinterpret_cast<char*>(bytes), sizeof bytes) < 0)
        return Error::Sentence(
            ErrorKind::Disk,
            QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()), path);
    return BitsToDouble(qFromLittleEndian<std::uint64_t>(bytes));
}

Error WriteStateFile(const QString& path, double timestamp) {
    unsigned char bytes[8];
    // For example, 1.0 is stored as 00 00 00 00 00 00 F0 3F.
    qToLittleEndian<std::uint64_t>(DoubleToBits(timestamp), bytes);
    if (const int error =
            ReplaceFileWhole(QFile::encodeName(path).toStdString(), bytes, sizeof bytes))
        return CannotCreateFile(path, error);
    return {};
}

QString StateFilePath(const QString& appDir, const QString& runCustom) {
    QString folder = appDir;
    // An empty appDir stays empty, so the result is relative instead of starting at the root.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const QString client = NativePath(runCustom);
    // With "/g" and "bin/game" this gives "/g/bin/data.dat"; without a slash lastIndexOf is -1,
    // left(0) is empty, and the file lies directly in appDir.
    return folder + client.left(client.lastIndexOf(QLatin1Char('/')) + 1) +
           QStringLiteral("data.dat");
}

QString BesideStateFile(const QString& stateFilePath, const QString& name) {
    return stateFilePath.left(stateFilePath.lastIndexOf(QLatin1Char('/')) + 1) + name;
}

}  // namespace valdmoor
