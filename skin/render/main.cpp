// valdmoor-skin-render: draws the default skin into a folder, one PNG per pack id, plus
// catalog.tsv (id, file, frames, caption) from which the build makes the pack and the sheet.

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>

#include "Catalog.h"
#include "Icon.h"

namespace {

// Registers the font file with the application and returns the first family name found in it. A
// failure ends the process here, so callers get a usable name or do not continue. Application
// fonts need a running QGuiApplication, which is why main calls this after creating app.
QString LoadFamily(const QString& path) {
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families =
        id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        std::fprintf(stderr, "valdmoor-skin-render: cannot load font %s\n", qPrintable(path));
        std::exit(1);
    }
    return families.front();
}

// The bytes go to a temporary file that replaces path only at commit. Both early returns leave the
// file uncommitted, so QSaveFile drops what was written and a PNG from an earlier run stays whole.
bool WritePng(const QImage& image, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, "png");
    writer.setQuality(0);  // for PNG: the strongest deflate level
    if (!writer.write(image)) return false;
    return file.commit();
}

}  // namespace

int main(int argc, char** argv) {
    // Rendering needs no display; the build machine may not have one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Renders the default Valdmoor skin.");
    parser.addHelpOption();
    const QCommandLineOption out("out", "Output folder.", "DIR");
    const QCommandLineOption crest("crest", "Crest SVG.", "FILE");
    const QCommandLineOption ui("font-ui", "Latin interface font file.", "FILE");
    const QCommandLineOption display("font-display", "Serif display font file.", "FILE");
    const QCommandLineOption arabic("font-arabic", "Arabic font file.", "FILE");
    const QCommandLineOption naskh("font-naskh", "Arabic font file for single letters.", "FILE");
    parser.addOptions({out, crest, ui, display, arabic, naskh});
    parser.process(app);
    // Each of the six options is mandatory; the run stops at the first one absent, before a font
    // is loaded or a folder made.
    for (const auto& required : {out, crest, ui, display, arabic, naskh}) {
        if (!parser.isSet(required)) {
            std::fprintf(stderr, "valdmoor-skin-render: --%s is required\n",
                         qPrintable(required.names().front()));
            return 1;
        }
    }

    const valdmoor::skin::SkinFonts fonts{
        LoadFamily(parser.value(ui)), LoadFamily(parser.value(display)),
        LoadFamily(parser.value(arabic)), LoadFamily(parser.value(naskh))};
    const QDir dir(parser.value(out));
    // mkpath also succeeds when the folder already exists, so a new run can overwrite an earlier
    // one in place.
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "valdmoor-skin-render: cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }

    const auto pictures = valdmoor::skin::RenderSkin(fonts, parser.value(crest));
    // Rows are gathered in memory and saved after the pictures, so a new catalog.tsv does not name
    // a PNG that failed to be written.
    QString catalog;
    QTextStream lines(&catalog);
    for (const auto& picture : pictures) {
        const QString file = valdmoor::skin::PictureFileName(picture.id);
        if (!WritePng(picture.image, dir.filePath(file))) {
            std::fprintf(stderr, "valdmoor-skin-render: cannot write %s\n",
                         qPrintable(dir.filePath(file)));
            return 1;
        }
        // The sheet tool splits each line at tabs and skips rows without exactly four cells, so a
        // caption must hold neither a tab nor a line break.
        lines << picture.id << '\t' << file << '\t' << picture.frames << '\t' << picture.caption
              << '\n';
    }
    lines.flush();
    // The icon gets no catalog row, so tools that go by catalog.tsv do not see it.
    if (!WritePng(valdmoor::skin::RenderIcon(parser.value(crest), 256), dir.filePath("icon.png"))) {
        std::fprintf(stderr, "valdmoor-skin-render: cannot write icon.png\n");
        return 1;
    }
    QSaveFile list(dir.filePath("catalog.tsv"));
    if (!list.open(QIODevice::WriteOnly) || list.write(catalog.toUtf8()) < 0 || !list.commit()) {
        std::fprintf(stderr, "valdmoor-skin-render: cannot write catalog.tsv\n");
        return 1;
    }
    return 0;
}
