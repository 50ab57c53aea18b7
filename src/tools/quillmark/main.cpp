// quillmark: brands a copy of a launcher build with the settings block of one game server and,
// on request, a new image pack; or shows the strings a build carries.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "EmbeddedData.h"
#include "EmbeddedDataWriter.h"
#include "PngPackLayout.h"
#include "SettingsBlock.h"

namespace {

using valdmoor::EmbeddedData;

constexpr char kUsage[] =
    "usage: quillmark --news URL --base URL --run PATH [--pack FILE] LAUNCHER_IN LAUNCHER_OUT\n"
    "       quillmark --show LAUNCHER\n"
    "Writes a copy of LAUNCHER_IN with the news page, the update service's base address and\n"
    "the game client's path (and, with --pack, a new image pack) to LAUNCHER_OUT; --show\n"
    "prints the three strings of a build. The three strings share 83 UTF-16 code units.\n";

const QString kPackEntry = QStringLiteral("RCDATA/1");

int Fail(const QString& message) {
    std::fprintf(stderr, "quillmark: %s\n", qPrintable(message));
    return 1;
}

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The embedded data of a launcher build: one that carries an image pack.
std::optional<EmbeddedData> OpenLauncher(const QString& path, QString* error) {
    EmbeddedData data = EmbeddedData::Open(path);
    if (data.GetStatus() == EmbeddedData::Status::Unreadable) {
        *error = path + ": " + data.Error();
        return std::nullopt;
    }
    if (data.GetStatus() != EmbeddedData::Status::Ok || !data.Find(kPackEntry)) {
        *error = path + ": not a launcher build (no embedded image pack)";
        return std::nullopt;
    }
    return data;
}

int Show(const QString& path) {
    QString error;
    const std::optional<EmbeddedData> data = OpenLauncher(path, &error);
    if (!data) return Fail(error);
    const valdmoor::SettingsStrings strings =
        valdmoor::DecodeSettingsBlock(data->Read(valdmoor::kSettingsEntryName).value_or(""));
    std::printf("news: %s\nbase: %s\nrun: %s\n", qPrintable(strings.newsUrl),
                qPrintable(strings.baseUrl), qPrintable(strings.runCustom));
    return 0;
}

struct BrandOptions {
    valdmoor::SettingsStrings strings;
    QString pack, in, out;
};

int Brand(const BrandOptions& options) {
    const std::optional<QByteArray> block = valdmoor::EncodeSettingsBlock(options.strings);
    if (!block) return Fail("the three strings do not fit the settings block (83 units at most)");
    QString error;
    if (!OpenLauncher(options.in, &error)) return Fail(error);

    valdmoor::EmbeddedDataWriter writer;
    if (!writer.Load(options.in)) return Fail(writer.Error());
    writer.Set(valdmoor::kSettingsEntryName, *block);
    if (!options.pack.isEmpty()) {
        QFile file(options.pack);
        if (!file.open(QIODevice::ReadOnly)) return Fail(options.pack + ": " + file.errorString());
        const QByteArray pack = file.readAll();
        // A pack the launcher would refuse would end it silently at every start.
        if (!valdmoor::OpenPngPack(pack, &error))
            return Fail(options.pack + ": not a valid image pack: " + error);
        writer.Set(kPackEntry, pack);
    }
    if (!writer.Save(options.out)) return Fail(writer.Error());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.value(0) == "--show") return args.size() == 2 ? Show(args[1]) : Usage();

    BrandOptions options;
    bool news = false, base = false, run = false;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool takesValue =
            arg == "--news" || arg == "--base" || arg == "--run" || arg == "--pack";
        if (takesValue && i + 1 >= args.size()) return Usage();
        if (arg == "--news") {
            options.strings.newsUrl = args[++i], news = true;
        } else if (arg == "--base") {
            options.strings.baseUrl = args[++i], base = true;
        } else if (arg == "--run") {
            options.strings.runCustom = args[++i], run = true;
        } else if (arg == "--pack") {
            options.pack = args[++i];
        } else if (arg.startsWith("--")) {
            return Usage();
        } else {
            files << arg;
        }
    }
    if (!news || !base || !run || files.size() != 2) return Usage();
    options.in = files[0];
    options.out = files[1];
    return Brand(options);
}
