/*
 * Provides the shared canvas, pixel and text steps of the skin's pictures. A renderer paints on a
 * blank premultiplied canvas and ends with Finish, which gives the output format. Text goes from a
 * SkinFonts font through TextPath, which turns shaped glyphs into outlines, and optionally
 * CentredText, so it is filled like any other shape. Grain and blur change raw 32-bit pixels in
 * place and keep each colour channel at or below its alpha, as premultiplied pixels require.
 */
#include "Paint.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <vector>

namespace valdmoor::skin {

namespace {

// Every skin font is drawn at a whole pixel size and unhinted, so renders match everywhere.
QFont UnhintedFont(const QString& family, qreal pixels, int weight) {
    QFont font(family);
    // QFont stores pixel sizes as integers, so a fractional request is rounded: 12.5 becomes 13.
    font.setPixelSize(qRound(pixels));
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace

QFont SkinFonts::Ui(qreal pixels, int weight) const {
    return UnhintedFont(ui, pixels, weight);
}

QFont SkinFonts::Display(qreal pixels, qreal letterSpacing) const {
    QFont font = UnhintedFont(display, pixels, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QFont SkinFonts::Arabic(qreal pixels) const {
    return UnhintedFont(arabic, pixels, QFont::Bold);
}

QFont SkinFonts::Naskh(qreal pixels) const {
    return UnhintedFont(naskh, pixels, QFont::Bold);
}

QImage NewCanvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // QImage memory starts uninitialised; without the fill, unpainted pixels would hold garbage.
    image.fill(Qt::transparent);
    return image;
}

double Hash01(int x, int y, quint32 seed) {
    // Unsigned arithmetic wraps by definition, so overflow here is harmless and repeatable.
    // Dividing the low 24 bits by 2^24 keeps the result below 1.
    quint32 h = quint32(x) * 0x8da6b343u ^ quint32(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return double(h & 0xffffff) / double(0x1000000);
}

void AddGrain(QImage& image, int amplitude, quint32 seed) {
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(row[x]);
            if (a == 0) continue;
            // The noise shrinks with alpha to suit premultiplied channels: amplitude 6 at alpha
            // 128 shifts by at most 3. Clamping to a, not 255, keeps the pixel valid.
            const int d = int((Hash01(x, y, seed) * 2 - 1) * amplitude * a / 255);
            auto shift = [&](int c) { return std::clamp(c + d, 0, a); };
            row[x] = qRgba(shift(qRed(row[x])), shift(qGreen(row[x])), shift(qBlue(row[x])), a);
        }
    }
}

namespace {

// Raw 32-bit access, so premultiplied values pass through untouched.
QRgb Pixel(const QImage& image, int x, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}
QRgb& PixelRef(QImage& image, int x, int y) {
    return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
}

// One box pass over four channels with a running sum; edges clamp.
void BoxPass(const QImage& from, QImage& to, int radius, bool horizontal) {
    const int w = from.width(), h = from.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int span = 2 * radius + 1;
    std::vector<QRgb> line(length);
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < length; ++i)
            line[i] = horizontal ? Pixel(from, i, l) : Pixel(from, l, i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](QRgb p, int sign) {
            sum[0] += sign * qRed(p);
            sum[1] += sign * qGreen(p);
            sum[2] += sign * qBlue(p);
            sum[3] += sign * qAlpha(p);
        };
        auto at = [&](int i) { return line[std::clamp(i, 0, length - 1)]; };
        // The window starts centred on pixel 0, repeating the edge pixel outside the line. With
        // radius 1, values 0, 90, 0 give a sum of 90 at each position, so the output is 30, 30,
        // 30.
        for (int i = -radius; i <= radius; ++i) add(at(i), 1);
        for (int i = 0; i < length; ++i) {
            const QRgb out = qRgba(sum[0] / span, sum[1] / span, sum[2] / span, sum[3] / span);
            if (horizontal)
                PixelRef(to, i, l) = out;
            else
                PixelRef(to, l, i) = out;
            add(at(i + radius + 1), 1);
            add(at(i - radius), -1);
        }
    }
}

}  // namespace

void Blur(QImage& image, int radius) {
    if (radius <= 0) return;
    QImage temp(image.size(), image.format());
    // Each round goes sideways into temp and then down into the image, so the result ends in the
    // caller's image and temp needs no initial fill.
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(image, temp, radius, true);
        BoxPass(temp, image, radius, false);
    }
}

QImage Finish(const QImage& canvas, bool alpha) {
    // The white test has to follow this conversion: half-transparent white is stored as 128 per
    // channel and becomes 255 only when alpha is divided out.
    QImage out = canvas.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((row[x] & 0x00ffffffu) == 0x00ffffffu) row[x] = (row[x] & 0xff000000u) | 0xfefefeu;
    }
    return out;
}

QPainterPath TextPath(const QString& text, const QFont& font, Qt::LayoutDirection direction) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(4096);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();

    QPainterPath path;
    for (const QGlyphRun& run : line.glyphRuns()) {
        // Glyph indexes are valid only in their own run's font, and font fallback can split one
        // text into several runs.
        const QRawFont raw = run.rawFont();
        const auto glyphs = run.glyphIndexes();
        const auto positions = run.positions();
        for (int i = 0; i < glyphs.size(); ++i)
            path.addPath(raw.pathForGlyph(glyphs[i]).translated(positions[i]));
    }
    // Glyph positions count from the top of the line, so subtracting the ascent puts the baseline
    // at 0.
    return path.translated(0, -line.ascent());
}

QPainterPath CentredText(const QString& text, const QFont& font, const QRectF& box,
                         Qt::LayoutDirection direction) {
    const QPainterPath path = TextPath(text, font, direction);
    const QRectF ink = path.boundingRect();
    const qreal dx = box.center().x() - ink.center().x();
    // Using capital height gives labels with and without descenders the same baseline. With the
    // box centre at y = 10 and capitals 14 high, the baseline lands on 17.
    qreal dy;
    if (direction == Qt::LeftToRight)
        dy = box.center().y() + QFontMetricsF(font).capHeight() / 2;
    else
        dy = box.center().y() - ink.center().y();
    return path.translated(dx, dy);
}

}  // namespace valdmoor::skin
