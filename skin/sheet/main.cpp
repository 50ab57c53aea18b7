// valdmoor-skin-sheet: lays every picture of the skin on one PNG (a contact sheet), each on a
// checkerboard so its alpha shows, captioned with its pack id and size; frame strips are shown
// decoded, frame by frame.

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <cstdio>
#include <vector>

#include "FrameStrip.h"

namespace {

struct Entry {
    int id = 0;
    int frames = 1;
    QString caption;
    QImage image;
};

constexpr int kSheetWidth = 1720;
constexpr int kMargin = 16;
constexpr int kCaption = 18;
constexpr int kFramesPerRow = 8;
constexpr int kFrameGap = 4;

// Expects tab-separated lines of id, file name, frame count and caption. A line without exactly
// four cells is skipped, but one picture that cannot be read fails the whole catalogue, and so
// does a catalogue without entries. After a failure, out may still hold the entries read before
// it.
bool ReadCatalog(const QDir& dir, std::vector<Entry>& out) {
    QFile file(dir.filePath("catalog.tsv"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList cells = in.readLine().split('\t');
        if (cells.size() != 4) continue;
        // toInt gives 0 for text that is not a number. A frame count of 0 then counts as a still
        // picture, because the code below tests for more than one frame before it divides.
        Entry e{cells[0].toInt(), cells[2].toInt(), cells[3], QImage(dir.filePath(cells[1]))};
        if (e.image.isNull()) {
            std::fprintf(stderr, "valdmoor-skin-sheet: cannot read %s\n", qPrintable(cells[1]));
            return false;
        }
        out.push_back(std::move(e));
    }
    return !out.empty();
}

// Small pictures are shown three times larger (pixel for pixel) so they can be judged.
int ZoomFor(const QImage& image) {
    // A 19 x 12 picture grows to 57 x 36, while a 428 x 8 one keeps its size, as 8 is not below 8.
    // Layout, drawing and caption all ask here, so they agree on the scale.
    return image.width() < 40 || image.height() < 8 ? 3 : 1;
}

// The space below the caption, which has to match what DrawPicture paints or neighbours would
// overlap. A strip reserves the width of a full row even when it has fewer frames than that.
QSize CellSize(const Entry& e) {
    if (e.frames > 1) {
        const int w = e.image.width(), h = e.image.height() / e.frames;
        // Rounds up, so 20 frames take (20 + 7) / 8 = 3 rows. The gap after the last column and
        // row is taken off again: frames 200 wide need 8 * 204 - 4 = 1628 pixels.
        const int rows = (e.frames + kFramesPerRow - 1) / kFramesPerRow;
        return {kFramesPerRow * (w + kFrameGap) - kFrameGap, rows * (h + kFrameGap) - kFrameGap};
    }
    const int zoom = ZoomFor(e.image);
    return e.image.size() * zoom;
}

void Checkerboard(QPainter& p, const QRect& r) {
    p.fillRect(r, QColor(128, 128, 128));
    p.save();
    p.setClipRect(r);
    // Every second row starts 8 pixels further right, which makes the pattern alternate. Tiles
    // that reach past the right or bottom edge are cut by the clip.
    for (int y = r.top(); y <= r.bottom(); y += 8)
        for (int x = r.left() + ((y - r.top()) / 8 % 2) * 8; x <= r.right(); x += 16)
            p.fillRect(x, y, 8, 8, QColor(160, 160, 160));
    p.restore();
}

void DrawPicture(QPainter& p, const Entry& e, QPoint at) {
    if (e.frames > 1) {
        const auto frames = valdmoor::skin::DecodeFrameStrip(e.image, e.frames);
        for (int k = 0; k < int(frames.size()); ++k) {
            const QImage& f = frames[k];
            // Frames run left to right, then down: with 200 x 47 frames, k = 10 is column 2 of row
            // 1, at offset (408, 51).
            const QPoint cell = at + QPoint((k % kFramesPerRow) * (f.width() + kFrameGap),
                                            (k / kFramesPerRow) * (f.height() + kFrameGap));
            Checkerboard(p, QRect(cell, f.size()));
            p.drawImage(cell, f);
        }
        return;
    }
    const int zoom = ZoomFor(e.image);
    const QRect target(at, e.image.size() * zoom);
    Checkerboard(p, target);
    p.drawImage(target, e.image);
}

// main measures this same text to lay out the cells before it draws it, so both must come from
// here.
QString CaptionOf(const Entry& e) {
    const int h = e.frames > 1 ? e.image.height() / e.frames : e.image.height();
    QString text = QString("%1   %2 x %3").arg(e.id).arg(e.image.width()).arg(e.image.height());
    if (e.frames > 1)
        text += QString(" = %1 frames of %2 x %3").arg(e.frames).arg(e.image.width()).arg(h);
    if (!e.image.hasAlphaChannel()) text += "  no alpha";
    if (ZoomFor(e.image) > 1 && e.frames == 1) text += "  (shown x3)";
    return text + "   " + e.caption;
}

// Where the launcher's form puts each picture, to compose a preview of the whole window with
// the buttons enabled (strips at their first frame) and the bars part-filled.
struct Placement {
    int id;
    int x, y;
};
// Painted in this order, so the background, id -1, has to stay first or it would be drawn over the
// buttons.
constexpr Placement kWindow[] = {
    {-1, 0, 0},      {1001, 1014, 46}, {1011, 980, 46}, {1021, 95, 46}, {1031, 216, 46},
    {1041, 342, 46}, {1051, 471, 46},  {51, 50, 607},   {56, 642, 607}, {55, 842, 607},
};

QImage FirstFrame(const Entry& e) {
    if (e.frames <= 1) return e.image;
    return valdmoor::skin::DecodeFrameStrip(e.image, e.frames).front();
}

// language is an offset added to ids 50 to 99: 0 keeps 51, 100 turns it into 151. Other ids serve
// both languages. A missing button or bar is left out, but without a background the result is a
// null image, which save() refuses, so main reports an error.
QImage Preview(const std::vector<Entry>& entries, const QFont& statusFont, int language) {
    auto find = [&](int id) -> const Entry* {
        for (const Entry& e : entries)
            if (e.id == id) return &e;
        return nullptr;
    };
    const Entry* background = find(-1);
    if (!background) return {};
    QImage out(background->image.size() + QSize(40, 40), QImage::Format_RGB32);
    out.fill(QColor(96, 104, 112));  // a desktop behind the window
    QPainter p(&out);
    // From here on, coordinates are those of the window; the 40 extra pixels become a 20 pixel
    // border on each side.
    p.translate(20, 20);
    for (const Placement& place : kWindow)
        if (const Entry* e =
                find(place.id >= 50 && place.id < 100 ? place.id + language : place.id))
            p.drawImage(place.x, place.y, FirstFrame(*e));
    // total_progress at 207,627: 428 x 8, three fifths filled, bar pixels copied as they are.
    if (const Entry* bg = find(1110)) p.drawImage(207, 627, bg->image);
    // Three fifths of 428 is 256.8, hence 257 columns. Only that part of the bar is copied, so the
    // empty channel stays visible to its right.
    if (const Entry* bar = find(1111))
        p.drawImage(QPoint(207, 627), bar->image, QRect(0, 0, 257, 8));
    p.setFont(statusFont);
    p.setPen(QColor(74, 70, 82));
    p.drawText(QRect(207, 608, 200, 14), Qt::AlignLeft | Qt::AlignVCenter, "42 MB of 70 MB (60%)");
    p.drawText(QRect(412, 608, 226, 14), Qt::AlignRight | Qt::AlignVCenter, "3.2 MB/s, 9 s left");
    p.drawText(QRect(207, 639, 434, 14), Qt::AlignLeft | Qt::AlignVCenter,
               "Downloading data\\maps\\valdmoor.map");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to happen before QGuiApplication is constructed, which picks the platform plugin.
    // Offscreen lets the tool run without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Draws the contact sheet of a rendered skin folder.");
    parser.addHelpOption();
    const QCommandLineOption font("font", "Caption font file.", "FILE");
    const QCommandLineOption statusFont("status-font", "Status label font file.", "FILE");
    const QCommandLineOption preview(
        "preview", "Also write previews of the window (FILE, and FILE-ar.png for Arabic).", "FILE");
    parser.addOptions({font, statusFont, preview});
    parser.addPositionalArgument("DIR", "Folder with catalog.tsv and the pictures.");
    parser.addPositionalArgument("SHEET", "The PNG to write.");
    parser.process(app);
    // showHelp ends the program with exit code 1, so the code below can index both positional
    // arguments.
    if (parser.positionalArguments().size() != 2 || !parser.isSet(font)) parser.showHelp(1);

    const int fontId = QFontDatabase::addApplicationFont(parser.value(font));
    if (fontId < 0) {
        std::fprintf(stderr, "valdmoor-skin-sheet: cannot load the caption font\n");
        return 1;
    }
    QFont captionFont(QFontDatabase::applicationFontFamilies(fontId).front());
    captionFont.setPixelSize(12);

    const QFontMetrics metrics(captionFont);
    std::vector<Entry> entries;
    if (!ReadCatalog(QDir(parser.positionalArguments()[0]), entries)) {
        std::fprintf(stderr, "valdmoor-skin-sheet: no readable catalog.tsv\n");
        return 1;
    }
    // Shelf layout: left to right, a new shelf when the next cell does not fit.
    std::vector<QPoint> places;
    // Each control's faces start a shelf of their own, so they can be compared side by side.
    auto group = [](int id) { return id < 1000 ? id / 100 : id / 10; };
    int x = kMargin, y = kMargin, shelf = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const QSize cell = CellSize(e) + QSize(0, kCaption);
        // A caption can be wider than its picture; the larger width keeps it from running into the
        // next cell.
        const int width = std::max(cell.width(), metrics.horizontalAdvance(CaptionOf(e)));
        // Ids below 1000 are grouped by hundreds, the others by tens: 51 and 56 give 0, 151 gives
        // 1, 1001 gives 100 and 1011 gives 101. Only neighbours are compared, so a group stays
        // together only if the catalogue lists it in one run.
        const bool newGroup = i > 0 && group(entries[i - 1].id) != group(e.id);
        // Only the first entry finds x still at the margin. It stays on the first shelf even when
        // it is too wide, instead of leaving an empty shelf above it.
        if ((x + width > kSheetWidth - kMargin || newGroup) && x > kMargin) {
            x = kMargin;
            y += shelf + kMargin;
            shelf = 0;
        }
        places.emplace_back(x, y);
        x += width + kMargin;
        shelf = std::max(shelf, cell.height());
    }
    // The height is known only once every cell has its place, so layout and drawing are two
    // passes, with places[i] belonging to entries[i].
    QImage sheet(kSheetWidth, y + shelf + kMargin, QImage::Format_RGB32);
    sheet.fill(QColor(48, 48, 52));
    QPainter p(&sheet);
    p.setFont(captionFont);
    p.setPen(QColor(220, 220, 220));
    for (size_t i = 0; i < entries.size(); ++i) {
        p.drawText(QRect(places[i], QSize(kSheetWidth, kCaption - 4)),
                   Qt::AlignLeft | Qt::AlignBottom, CaptionOf(entries[i]));
        DrawPicture(p, entries[i], places[i] + QPoint(0, kCaption));
    }
    p.end();
    if (!sheet.save(parser.positionalArguments()[1], "png")) {
        std::fprintf(stderr, "valdmoor-skin-sheet: cannot write the sheet\n");
        return 1;
    }
    if (parser.isSet(preview)) {
        QFont status = captionFont;
        if (parser.isSet(statusFont)) {
            const int id = QFontDatabase::addApplicationFont(parser.value(statusFont));
            // A status font that does not load is no error: the labels then keep the caption font.
            if (id >= 0) status = QFont(QFontDatabase::applicationFontFamilies(id).front());
        }
        status.setPixelSize(11);
        status.setWeight(QFont::Medium);
        QString arabic = parser.value(preview);
        arabic.replace(".png", "-ar.png");
        // The sheet is already saved here, so a failure costs only the previews. If the first save
        // fails, the Arabic one is not attempted.
        if (!Preview(entries, status, 0).save(parser.value(preview), "png") ||
            !Preview(entries, status, 100).save(arabic, "png")) {
            std::fprintf(stderr, "valdmoor-skin-sheet: cannot write the preview\n");
            return 1;
        }
    }
    return 0;
}
