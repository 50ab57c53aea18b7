// valdmoor-pngpack: builds an image pack from PNG files and identifiers, or lists a pack's
// entries as the launcher's reader finds them.

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "PngDatastream.h"
#include "PngPackLayout.h"

namespace {

constexpr char kUsage[] =
    "usage: valdmoor-pngpack build PACK_OUT ID=FILE.png [ID=FILE.png ...]\n"
    "       valdmoor-pngpack list PACK\n"
    "build writes an image pack with one entry per ID=FILE, in the order given (a later\n"
    "duplicate ID wins). list prints one line per entry as the launcher reads them, the\n"
    "table's last entry first: ID OFFSET WIDTHxHEIGHT.\n";

constexpr qsizetype kMaxPayload = 0x7fffffff;

int Fail(const QString& message) {
    std::fprintf(stderr, "valdmoor-pngpack: %s\n", qPrintable(message));
    return 1;
}

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

std::optional<QByteArray> ReadFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + ": " + file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

// The PNG datastream of the file (signature through IEND), after proving that it decodes.
std::optional<QByteArray> ReadPng(const QString& path, QString* error) {
    std::optional<QByteArray> bytes = ReadFile(path, error);
    if (!bytes) return std::nullopt;
    const std::optional<qsizetype> length = valdmoor::PngDatastreamLength(*bytes, 0);
    if (!length) {
        *error = path + ": not a PNG file";
        return std::nullopt;
    }
    QByteArray png = bytes->left(*length);
    QBuffer source(&png);
    QImageReader reader(&source, "png");
    if (reader.read().isNull()) {
        *error = path + ": not a valid PNG image (" + reader.errorString() + ")";
        return std::nullopt;
    }
    return png;
}

std::optional<std::int32_t> ParseId(const QString& text) {
    bool ok = false;
    const int id = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return std::int32_t(id);
}

int Build(const QString& out, const QStringList& assignments) {
    std::vector<std::pair<std::int32_t, QByteArray>> images;
    qsizetype total = 0;
    for (const QString& assignment : assignments) {
        const qsizetype eq = assignment.indexOf('=');
        const std::optional<std::int32_t> id = eq > 0 ? ParseId(assignment.left(eq)) : std::nullopt;
        if (!id) return Fail("not ID=FILE.png with a 32-bit decimal ID: " + assignment);
        QString error;
        std::optional<QByteArray> png = ReadPng(assignment.mid(eq + 1), &error);
        if (!png) return Fail(error);
        total += png->size() + valdmoor::kPackEntrySize;
        if (total > kMaxPayload) return Fail("the images do not fit in one pack (2 GiB)");
        images.emplace_back(*id, std::move(*png));
    }
    const QByteArray stored = valdmoor::SealPngPack(valdmoor::PngPackPayload(images));
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(stored) != stored.size() || !file.commit())
        return Fail(out + ": " + file.errorString());
    return 0;
}

int List(const QString& path) {
    QString error;
    const std::optional<QByteArray> stored = ReadFile(path, &error);
    if (!stored) return Fail(error);
    const std::optional<valdmoor::OpenedPack> pack = valdmoor::OpenPngPack(*stored, &error);
    if (!pack) return Fail(path + ": not a valid image pack: " + error);
    int status = 0;
    for (const valdmoor::TEntry& entry : pack->entries) {
        const std::optional<QSize> size = valdmoor::PngHeaderSize(pack->payload, entry.Offset);
        if (size) {
            std::printf("%d %u %dx%d\n", entry.Id, entry.Offset, size->width(), size->height());
        } else {
            std::printf("%d %u not-a-png\n", entry.Id, entry.Offset);
            status = 1;
        }
    }
    if (status != 0) Fail(path + ": an entry does not point at a PNG image");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == "--help" || args.value(0) == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.value(0) == "build" && args.size() >= 3) return Build(args[1], args.mid(2));
    if (args.value(0) == "list" && args.size() == 2) return List(args[1]);
    return Usage();
}
