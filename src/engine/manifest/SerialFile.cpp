#include "engine/manifest/SerialFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <string>

#include "common/AtomicFile.h"
#include "core/Exception.h"
#include "engine/run/StateFile.h"

namespace valdmoor {

std::uint64_t ReadSerialFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return 0;
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    bool ok = false;
    const std::uint64_t serial = file.read(32).trimmed().toULongLong(&ok, 10);
    return ok ? serial : 0;
}

void WriteSerialFile(const QString& path, std::uint64_t serial) {
    const std::string text = std::to_string(serial) + "\n";
    // The client's folder may not be there yet: the serial is kept before any file arrives.
    QDir().mkpath(QFileInfo(path).absolutePath());
    int error = 0;
    std::unique_ptr<AtomicFile> file =
        AtomicFile::Create(QFile::encodeName(path).toStdString(), 0666, true, &error);
    if (file &&
        (!file->Write(text.data(), text.size()) || !file->Commit(AtomicFile::Durability::Synced)))
        error = file->Error();
    if (!file || error != 0)
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

QString SerialFilePath(const QString& appDir, const QString& runCustom) {
    QString path = StateFilePath(appDir, runCustom);
    path.chop(int(std::strlen("data.dat")));
    return path + QStringLiteral("serial.dat");
}

}  // namespace valdmoor
