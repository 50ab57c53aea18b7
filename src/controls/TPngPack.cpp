#include "controls/TPngPack.h"

#include <QBuffer>
#include <QImageReader>
#include <cstdlib>

#include "core/Exception.h"
#include "platform/EmbeddedData.h"
#include "platform/PngDatastream.h"

namespace valdmoor {

namespace {

[[noreturn]] void EndProcessForDamagedPack() {
    std::_Exit(1);
}

}  // namespace

QString TPngPack::ResourceEntryName(const QString& resourceName) {
    return QStringLiteral("RCDATA/") + resourceName;
}

void TPngPack::Load(int resourceId) {
    Load(QString::number(resourceId));
}

void TPngPack::Load(const QString& resourceName) {
    // Only a null name stops here; an empty but non-null one goes on to the lookup.
    if (resourceName.isNull()) return;
    FStream->clear();
    FEntries.clear();
    const std::optional<QByteArray> stored =
        EmbeddedData::OfRunningExecutable().Read(ResourceEntryName(resourceName));
    if (!stored) EndProcessForDamagedPack();
    LoadFromBytes(*stored);
}

void TPngPack::LoadFromBytes(const QByteArray& stored) {
    FStream->clear();
    FEntries.clear();
    std::optional<OpenedPack> pack = OpenPngPack(stored);
    if (!pack) EndProcessForDamagedPack();
    *FStream = std::move(pack->payload);
    FEntries = std::move(pack->entries);
}

bool TPngPack::Contains(std::int32_t id) const {
    for (const TEntry& entry : FEntries)
        if (entry.Id == id) return true;
    return false;
}

void TPngPack::GetImage(std::int32_t id, QImage& image) const {
    for (const TEntry& entry : FEntries) {
        if (entry.Id != id) continue;
        const qsizetype offset = qsizetype(entry.Offset);
        // A datastream whose first chunk is not a whole IHDR is refused, as the pack's own check
        // (PngPackCheck) refuses it, though the decoder may take one.
        const std::optional<qsizetype> length = PngDatastreamLength(*FStream, offset);
        if (!length || !PngHeaderSize(*FStream, offset))
            throw Exception(QStringLiteral("Invalid PNG datastream"));
        QByteArray png = QByteArray::fromRawData(FStream->constData() + offset, *length);
        QBuffer source(&png);
        QImageReader reader(&source, "png");
        QImage decoded;
        if (!reader.read(&decoded)) throw Exception(reader.errorString());
        image = std::move(decoded);
        return;
    }
    throw Exception(QStringLiteral("No such image!"));
}

}  // namespace valdmoor
