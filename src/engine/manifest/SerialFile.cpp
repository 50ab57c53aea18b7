#include "engine/manifest/SerialFile.h"

#include <QFile>
#include <QFileInfo>
#include <string>

#include "common/AtomicFile.h"
#include "engine/display/WriteFailure.h"
#include "engine/run/MakeFolders.h"
#include "engine/run/StateFile.h"

namespace valdmoor {

Result<std::uint64_t> ReadSerialFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::uint64_t(0);
    if (!file.open(QIODevice::ReadOnly))
        return Error::Sentence(
            ErrorKind::Disk,
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()), path);
    const QByteArray text = file.read(32);
    // One that cannot be read is no "nothing accepted yet": that would let an old list in.
    if (file.error() != QFileDevice::NoError)
        return Error::Sentence(
            ErrorKind::Disk,
            QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()), path);
    bool ok = false;
    const std::uint64_t serial = text.trimmed().toULongLong(&ok, 10);
    return ok ? serial : std::uint64_t(0);
}

Error WriteSerialFile(const QString& path, std::uint64_t serial) {
    const std::string text = std::to_string(serial) + "\n";
    // The client's folder may not be there yet: the serial is kept before any file arrives.
    const Error unmade = MakeFolders(QFileInfo(path).absolutePath());
    const int error =
        unmade ? unmade.Errno()
               : ReplaceFileWhole(QFile::encodeName(path).toStdString(), text.data(), text.size());
    return error != 0 ? CannotCreateFile(path, error) : Error();
}

QString SerialFilePath(const QString& appDir, const QString& runCustom) {
    return BesideStateFile(StateFilePath(appDir, runCustom), QStringLiteral("serial.dat"));
}

}  // namespace valdmoor
