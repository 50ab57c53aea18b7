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

#include "platform/OutputFile.h"
#include "platform/PngDatastream.h"
#include "platform/PngPackCheck.h"
#include "platform/PngPackLayout.h"
#include "tools/common/ArgumentParser.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/ToolReport.h"

namespace {

namespace tools = valdmoor::tools;

// Ends with a newline because UsageError prints it last and adds none.
const QString kUsage = QStringLiteral(
    "usage: valdmoor-pngpack build PACK_OUT ID=FILE.png [ID=FILE.png ...]\n"
    "       valdmoor-pngpack list PACK\n");

const QString kHelp =
    kUsage +
    QStringLiteral(
        "build writes an image pack with one entry per ID=FILE, in the order given (a later\n"
        "duplicate ID wins). list prints one line per entry as the launcher reads them, the\n"
        "table's last entry first: ID OFFSET WIDTHxHEIGHT. --version prints the version.\n"
        "Exit status: 0 done; 1 usage error; 2 failure (a file that is not a PNG image, a pack\n"
        "that fails its digest or has an entry that is not a PNG image, a file not written).\n");

// The largest signed 32-bit value, one byte under 2 GiB; Build holds its running total to it.
constexpr qsizetype kMaxPayload = 0x7fffffff;

// One ID=FILE.png argument after parsing; the file has not been opened yet.
struct Image {
    std::int32_t id = 0;
    QString file;
};

// Reads the whole file into memory, for both ReadPng and List. An empty file gives an empty array,
// not nullopt, and is left for the caller to judge.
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
    // Finds where the datastream starting at byte 0 ends; no length means the file does not hold
    // one there.
    const std::optional<qsizetype> length = valdmoor::PngDatastreamLength(*bytes, 0);
    if (!length) {
        *error = path + ": not a PNG file";
        return std::nullopt;
    }
    // Cuts off whatever follows the datastream, so trailing bytes of the file do not enter the
    // pack.
    QByteArray png = bytes->left(*length);
    QBuffer source(&png);
    // Naming the format keeps the reader to PNG. It opens the buffer itself, as the buffer is not
    // open yet.
    QImageReader reader(&source, "png");
    // The decoded image is only a proof and is dropped; the pack gets the file's own bytes, not a
    // new encoding.
    if (reader.read().isNull()) {
        *error = path + ": not a valid PNG image (" + reader.errorString() + ")";
        return std::nullopt;
    }
    return png;
}

std::optional<std::int32_t> ParseId(const QString& text) {
    bool ok = false;
    // Base 10 is fixed, so "0x10" is refused and "010" is ten. A number outside the range of int,
    // such as 2147483648, clears ok; negative ones are accepted.
    const int id = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return std::int32_t(id);
}

// The images of "ID=FILE.png" arguments, or nullopt with error naming the first that is not.
std::optional<std::vector<Image>> ParseImages(const QStringList& assignments, QString& error) {
    std::vector<Image> images;
    for (const QString& assignment : assignments) {
        const qsizetype eq = assignment.indexOf('=');
        // ParseId runs only when something stands before the '='. "-1=a.png" arrives here as ID
        // -1, since the parser takes a dash followed by a digit as positional.
        const std::optional<std::int32_t> id = eq > 0 ? ParseId(assignment.left(eq)) : std::nullopt;
        // The second test refuses an empty file name: in "7=" the '=' is at 1 and the size is 2.
        if (!id || eq + 1 == assignment.size()) {
            error = QStringLiteral("\"%1\" is not ID=FILE.png with a 32-bit decimal ID")
                        .arg(assignment);
            return std::nullopt;
        }
        images.push_back({*id, assignment.mid(eq + 1)});
    }
    return images;
}

int Build(const tools::ToolReport& report, const QString& out, const std::vector<Image>& images) {
    // Asked first, so a refused output path ends the command before any image is read and decoded.
    const QString refused = valdmoor::OutputFileProblem(out);
    if (!refused.isEmpty()) return report.Failure(refused);
    std::vector<std::pair<std::int32_t, QByteArray>> entries;
    qsizetype total = 0;
    for (const Image& image : images) {
        QString error;
        std::optional<QByteArray> png = ReadPng(image.file, &error);
        if (!png) return report.Failure(error);
        // Each image counts with its datastream and its entry in the table. The limit is tested
        // before the image is kept, so the loop stops at the first one that does not fit.
        total += png->size() + valdmoor::kPackEntrySize;
        if (total > kMaxPayload) return report.Failure("the images do not fit in one pack (2 GiB)");
        // Duplicate IDs are kept as separate entries, in the order given.
        entries.emplace_back(image.id, std::move(*png));
    }
    const QByteArray stored = valdmoor::SealPngPack(valdmoor::PngPackPayload(entries));
    QSaveFile file(out);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure in any of
    // the three steps leaves an existing pack as it was. A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(stored) != stored.size() || !file.commit())
        return report.Failure(out + ": " + file.errorString());
    return tools::kExitOk;
}

int List(const tools::ToolReport& report, const QString& path) {
    QString error;
    const std::optional<QByteArray> stored = ReadFile(path, &error);
    if (!stored) return report.Failure(error);
    const valdmoor::PngPackCheck check = valdmoor::CheckPngPack(*stored);
    // Without entries there is nothing to list, so the problem is the whole answer. A problem
    // found alongside entries is reported after the loop instead.
    if (!check.entries) return report.Failure(path + ": " + check.problem);
    for (const auto& [entry, size] : *check.entries) {
        // An entry without a size is one whose data is not a PNG image; it still gets its line, so
        // the listing stays complete.
        if (size)
            std::printf("%d %u %dx%d\n", entry.Id, entry.Offset, size->width(), size->height());
        else
            std::printf("%d %u not-a-png\n", entry.Id, entry.Offset);
    }
    // Comes after the listing, so a pack with a bad entry shows all its lines on stdout and still
    // ends with kExitFailure.
    if (!check.problem.isEmpty()) return report.Failure(path + ": " + check.problem);
    return tools::kExitOk;
}

// Runs the command the positional arguments name: build or list.
int Run(const tools::ToolReport& report, const QStringList& positional) {
    // value(0) gives an empty string when there are no arguments, where indexing would be out of
    // range; the isEmpty test further down turns that into a usage error.
    const QString command = positional.value(0);
    QString error;
    if (command == QLatin1String("build")) {
        const QStringList rest = positional.mid(1);
        // Only a lower bound, since ID=FILE.png may repeat. With "build out.pack" rest has one
        // element and the error names ID=FILE.png.
        if (rest.size() < 2) {
            const QStringList names{QStringLiteral("PACK_OUT"), QStringLiteral("ID=FILE.png")};
            return report.UsageError("build: " + tools::PositionalProblem(rest, names));
        }
        const std::optional<std::vector<Image>> images = ParseImages(rest.mid(1), error);
        if (!images) return report.UsageError("build: " + error);
        return Build(report, rest[0], *images);
    }
    if (command == QLatin1String("list")) {
        error = tools::PositionalProblem(positional.mid(1), {QStringLiteral("PACK")});
        if (!error.isEmpty()) return report.UsageError("list: " + error);
        // Index 1 exists: the check above passed only with exactly one argument after the command.
        return List(report, positional[1]);
    }
    if (command.isEmpty())
        return report.UsageError(QStringLiteral("the command is missing: build or list"));
    return report.UsageError(QStringLiteral("unknown command \"%1\": build or list").arg(command));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const tools::ToolReport report(QStringLiteral("valdmoor-pngpack"), kUsage, kHelp);
    bool help = false, version = false;
    tools::ArgumentParser parser;
    parser.Flag({QStringLiteral("-h"), QStringLiteral("--help")}, &help)
        .Flag({QStringLiteral("--version")}, &version);
    QString error;
    // Options are read wherever they stand, so "list --version" prints the version and Run is not
    // reached.
    const std::optional<QStringList> positional = parser.Parse(app.arguments().mid(1), error);
    if (!positional) return report.UsageError(error);
    if (help) return report.Help();
    if (version) return report.Version();
    return Run(report, *positional);
}
