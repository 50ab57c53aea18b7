// Registers fonts the way the launcher does and reports on stdout, one tab-separated line per
// fact, what Qt then gives a label asking for the string table's face. Steps run in the order
// given:
//   --load NAME                 LoadFontResource(NAME); prints "loaded NAME"
//   --register                  RegisterLanguageFonts(); prints "registered"
//   --load-truncated COPY NAME  copies this executable to COPY, reads its entries, cuts the
//                               entries off the copy, then LoadFontResource(copy's entries, NAME)
//   --real-box                  later failures show the real failure box, which this probe
//                               reads ("shown TEXT CAPTION critical|other owner|no-owner") and
//                               closes; otherwise a failure prints "box TEXT CAPTION"
//   --measure TEXT              "face FAMILY STYLE WEIGHT OS2-WEIGHT", "families ...",
//                               "substitutes ..." of the face, and for TEXT laid out in the face
//                               one "run FAMILY RTL GLYPHS MISSING CONTEXTUAL" per glyph run
// A failure ends the process with exit code 1 from inside the library.

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QMessageBox>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <QTimer>
#include <QtEndian>
#include <cstdio>

#include "engine/display/StringTable.h"
#include "launcher/fonts/LanguageFonts.h"
#include "platform/EmbeddedData.h"

namespace {

using valdmoor::TFailureBox;

void Print(const QStringList& fields) {
    std::printf("%s\n", qPrintable(fields.join(u'\t')));
    std::fflush(stdout);
}

void PrintingBox(const QString& text, const QString& caption) {
    Print({"box", text, caption});
}

// Reports and closes the failure box once it is up; the library waits inside its event loop.
void WatchForTheRealBox(QApplication& app) {
    auto* timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        Print({"shown", box->text(), box->windowTitle(),
               box->icon() == QMessageBox::Critical ? "critical" : "other",
               box->parentWidget() ? "owner" : "no-owner"});
        box->button(QMessageBox::Ok)->click();
    });
    timer->start(10);
}

int Os2Weight(const QRawFont& font) {
    const QByteArray os2 = font.fontTable("OS/2");
    return os2.size() < 6 ? -1 : qFromBigEndian<quint16>(os2.constData() + 4);
}

void MeasureFace(const QString& face) {
    QFont exact(face);
    exact.setStyleStrategy(QFont::NoFontMerging);  // so QFontInfo reports the matched style
    const QFontInfo info(exact);
    Print({"face", info.family(), info.styleName(), QString::number(info.weight()),
           QString::number(Os2Weight(QRawFont::fromFont(QFont(face))))});
    QStringList families = QFontDatabase::families();
    families.sort();
    Print(QStringList{"families"} + families);
    Print(QStringList{"substitutes"} + QFont::substitutes(face));
}

// Glyphs that are not the nominal (isolated) glyph of any character of text in the run's font.
int ContextualGlyphs(const QGlyphRun& run, const QString& text) {
    const QList<quint32> nominal = run.rawFont().glyphIndexesForString(text);
    const QSet<quint32> isolated(nominal.begin(), nominal.end());
    int count = 0;
    for (quint32 glyph : run.glyphIndexes()) count += isolated.contains(glyph) ? 0 : 1;
    return count;
}

void MeasureText(const QString& face, const QString& text) {
    QTextLayout layout(text, QFont(face));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        Print({"run", run.rawFont().familyName(), run.isRightToLeft() ? "1" : "0",
               QString::number(glyphs.size()), QString::number(glyphs.count(0u)),
               QString::number(ContextualGlyphs(run, text))});
    }
}

void LoadFromTruncatedCopy(const QString& copy, const QString& name, const TFailureBox& box) {
    QFile::remove(copy);
    if (!QFile::copy(QStringLiteral("/proc/self/exe"), copy)) std::_Exit(4);
    const valdmoor::EmbeddedData resources = valdmoor::EmbeddedData::Open(copy);
    if (resources.GetStatus() != valdmoor::EmbeddedData::Status::Ok) std::_Exit(4);
    if (!QFile::resize(copy, resources.ImageSize())) std::_Exit(4);
    valdmoor::LoadFontResource(resources, name, box);
    Print({"loaded", name});
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString face = valdmoor::FontFace(valdmoor::LoadStr(valdmoor::kTextFontPair));
    TFailureBox box = PrintingBox;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& step = args[i];
        if (step == "--real-box") {
            WatchForTheRealBox(app);
            box = valdmoor::ShowFailureBox;
        } else if (step == "--load" && i + 1 < args.size()) {
            valdmoor::LoadFontResource(args[++i], box);
            Print({"loaded", args[i]});
        } else if (step == "--register") {
            valdmoor::RegisterLanguageFonts(box);
            Print({"registered"});
        } else if (step == "--load-truncated" && i + 2 < args.size()) {
            LoadFromTruncatedCopy(args[i + 1], args[i + 2], box);
            i += 2;
        } else if (step == "--measure" && i + 1 < args.size()) {
            MeasureFace(face);
            MeasureText(face, args[++i]);
        } else {
            std::fprintf(stderr, "font_probe: unknown step %s\n", qPrintable(step));
            return 2;
        }
    }
    return 0;
}
