// Any bytes as a stored image pack. The digest is kept as found, and the bytes are also read as
// a pack sealed anew with its own key, so mutations of the table and the pictures get past the
// digest check. A pack that opens yields the same table to the controls' reader, every entry
// points into the payload, and every picture either decodes to the size its header states or
// is refused with the engine's Exception.

#include <QImage>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <set>

#include "FuzzCheck.h"
#include "controls/TPngPack.h"
#include "core/Exception.h"
#include "platform/PngDatastream.h"
#include "platform/PngPackLayout.h"

namespace {

using namespace valdmoor;

// The payload as its trailing key descrambles it, whether or not the digest matches.
QByteArray Descrambled(const QByteArray& stored) {
    const qsizetype n = stored.size() - kPackKeySize;
    QByteArray payload = stored.left(n);
    const char* key = stored.constData() + n;
    for (qsizetype i = 0; i < n; ++i) payload[i] = char(payload[i] ^ key[i % kPackKeySize]);
    return payload;
}

bool SameEntries(const std::vector<TEntry>& a, const std::vector<TEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Id != b[i].Id || a[i].Reserved != b[i].Reserved || a[i].Offset != b[i].Offset)
            return false;
    return true;
}

// The picture the reader finds for id: that of the first entry with it, the table's last first.
void CheckPicture(const TPngPack& reader, const OpenedPack& opened, const TEntry& entry) {
    QImage image;
    try {
        reader.GetImage(entry.Id, image);
    } catch (const Exception&) {
        return;
    }
    const std::optional<QSize> header = PngHeaderSize(opened.payload, qsizetype(entry.Offset));
    fuzz::Require(header && *header == image.size(), "a decoded picture has its header's size");
}

void CheckOpened(const QByteArray& stored, const OpenedPack& opened) {
    for (const TEntry& entry : opened.entries)
        fuzz::Require(qsizetype(entry.Offset) < opened.payload.size(), "entries point inside");
    TPngPack reader;
    reader.LoadFromBytes(stored);  // ends the process on a pack that does not open
    fuzz::Require(SameEntries(reader.Entries(), opened.entries), "both readers see one table");
    std::set<std::int32_t> seen;
    for (const TEntry& entry : opened.entries)
        if (seen.insert(entry.Id).second) CheckPicture(reader, opened, entry);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Warnings about damaged pictures are the expected case here, thousands a second (libpng's
    // own errors still reach stderr); a fatal message still ends the process.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray stored(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<OpenedPack> opened = OpenPngPack(stored)) {
        CheckOpened(stored, *opened);
        return 0;
    }
    if (stored.size() < kPackKeySize) return 0;
    const QByteArray resealed = SealPngPack(Descrambled(stored));
    if (const std::optional<OpenedPack> opened = OpenPngPack(resealed))
        CheckOpened(resealed, *opened);
    return 0;
}
