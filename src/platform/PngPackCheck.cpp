/*
 * Opens a stored image pack and tests every entry's offset for a complete PNG, collecting a result
 * per entry and the first problem met.
 */
#include "platform/PngPackCheck.h"

#include "platform/PngDatastream.h"

namespace valdmoor {

namespace {

// Both tests are needed: the length proves that the chunks run through to IEND, the header that
// they begin with a complete IHDR.
std::optional<QSize> WholePngAt(const QByteArray& payload, std::uint32_t offset) {
    if (!PngDatastreamLength(payload, qsizetype(offset))) return std::nullopt;
    return PngHeaderSize(payload, qsizetype(offset));
}

}  // namespace

PngPackCheck CheckPngPack(const QByteArray& stored) {
    PngPackCheck check;
    QString why;
    const std::optional<OpenedPack> pack = OpenPngPack(stored, &why);
    if (!pack) {
        check.problem = QStringLiteral("not a valid image pack: ") + why;
        return check;
    }
    std::vector<CheckedEntry>& entries = check.entries.emplace();
    for (const TEntry& entry : pack->entries) {
        entries.push_back({entry, WholePngAt(pack->payload, entry.Offset)});
        // Keeps the first reason but goes on, so the list still covers every entry. Entries come
        // from the table's end, so the first reason belongs to the bad entry nearest that end.
        if (!entries.back().size && check.problem.isEmpty())
            check.problem = QStringLiteral(
                                "an entry does not point at a PNG image (ID %1 at "
                                "offset %2)")
                                .arg(entry.Id)
                                .arg(entry.Offset);
    }
    return check;
}

}  // namespace valdmoor
