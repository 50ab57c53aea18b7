/*
 * Paints the launcher window's backdrop as one 1092 x 704 picture with alpha, from the drop shadow
 * up to the crest. RenderBackground owns the canvas and calls the drawing functions in stacking
 * order, so a later piece covers an earlier one. They share the rectangles at the top, which tie
 * the drawing to the places of the form's controls. Soft shadows are painted on a separate canvas,
 * blurred there and then laid onto the picture. The final fade edits pixels directly, so it needs
 * the finished picture with no painter open on it.
 */
#include "Background.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <cmath>

#include "Palette.h"

namespace valdmoor::skin {

namespace {

using namespace palette;

// Where the form puts things (window coordinates).
constexpr int kWidth = 1092;
constexpr int kHeight = 704;
// Leaves 16 px free at the sides, 12 above and 24 below. The shadow needs that room: its shape
// ends at y 685 even before it is blurred.
const QRectF kPanel(16, 12, 1060, 668);
// Only part of the scene follows this rectangle. The hill lines, mist, keep and moon, and the
// divider at y 80.5, use fixed window coordinates and must be moved by hand with it.
const QRectF kNews(34, 86, 1024, 504);
const QRectF kLinkSlot(93, 44, 484, 32);       // WebsiteBtn .. ShopBtn, x 95-575, y 46-74
const QRectF kWindowSlot(977, 43, 68, 34);     // MinBtn and CloseBtn, x 980-1042
const QRectF kTray(40, 599, 1012, 63);         // FullCheckBtn, status plate, start buttons
const QRectF kPlate(201, 601, 441, 59);        // under the status labels, x 204-641
// One pixel larger than the bar on each side, so a thin border of the groove stays visible around
// it.
const QRectF kTotalGroove(206, 626, 430, 10);  // total_progress at 207,627, 428 x 8
constexpr qreal kRadius = 14;

QPainterPath Rounded(const QRectF& r, qreal radius) {
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

void DrawShadow(QImage& canvas) {
    QImage shadow = NewCanvas(kWidth, kHeight);
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Rounded(kPanel.adjusted(-1, 2, 1, 5), kRadius + 2), QColor(0, 0, 0, 200));
    }
    // Blurring a separate canvas keeps everything but the shadow sharp. The block above has
    // already closed its painter, so nothing is still drawing on these pixels.
    Blur(shadow, 4);
    QPainter p(&canvas);
    p.drawImage(0, 0, shadow);
}

void DrawPanel(QPainter& p) {
    const QPainterPath panel = Rounded(kPanel, kRadius);
    QLinearGradient body(0, kPanel.top(), 0, kPanel.bottom());
    body.setColorAt(0, kInk2);
    body.setColorAt(0.5, kInk1);
    body.setColorAt(1, kInk0);
    p.fillPath(panel, body);

    // A faint warm light from the top centre keeps the slate from looking flat.
    QRadialGradient glow(kWidth * 0.5, kPanel.top(), 620);
    glow.setColorAt(0, QColor(120, 92, 60, 46));
    glow.setColorAt(1, QColor(120, 92, 60, 0));
    p.fillPath(panel, glow);
}

// Three nested outlines: dark, metal, then a soft inner shade. Each radius shrinks by the same
// amount as its inset (1, 3, 4.5), which keeps the corners concentric.
void DrawPanelRim(QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk0, 2));
    p.drawPath(Rounded(kPanel.adjusted(1, 1, -1, -1), kRadius - 1));
    QLinearGradient rim(0, kPanel.top(), 0, kPanel.bottom());
    rim.setColorAt(0, kGold);
    rim.setColorAt(0.12, kBronze);
    rim.setColorAt(0.9, kBronzeDark);
    rim.setColorAt(1, kBronze);
    p.setPen(QPen(QBrush(rim), 1.2));
    p.drawPath(Rounded(kPanel.adjusted(3, 3, -3, -3), kRadius - 3));
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.drawPath(Rounded(kPanel.adjusted(4.5, 4.5, -4.5, -4.5), kRadius - 4.5));
}

// A recessed slot: dark inside, shadow at the top edge, bronze catch-light at the bottom.
void DrawSlot(QPainter& p, const QRectF& r, qreal radius, QColor fill = kInk0) {
    const QPainterPath path = Rounded(r, radius);
    p.fillPath(path, fill);
    QLinearGradient inner(0, r.top(), 0, r.top() + 6);
    inner.setColorAt(0, QColor(0, 0, 0, 150));
    inner.setColorAt(1, QColor(0, 0, 0, 0));
    // A gradient holds its last colour beyond its end, here fully transparent, so filling the
    // whole path darkens only the top 6 px.
    p.fillPath(path, inner);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 170), 1));
    p.drawPath(Rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    QLinearGradient edge(0, r.top(), 0, r.bottom());
    edge.setColorAt(0, QColor(kBronze.red(), kBronze.green(), kBronze.blue(), 0));
    edge.setColorAt(0.6, QColor(kBronze.red(), kBronze.green(), kBronze.blue(), 40));
    edge.setColorAt(1, QColor(kGold.red(), kGold.green(), kGold.blue(), 150));
    p.setPen(QPen(QBrush(edge), 1));
    p.drawPath(Rounded(r.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5));
}

// A filled ridge line: the sum of the waves {amplitude, frequency, phase} around `base`, closed
// down to `bottom`. y grows downwards, so a larger base lies lower. With base 392 and amplitudes
// 22, 11 and 4 the ridge stays between y 355 and 429.
QPainterPath Hills(qreal base, qreal left, qreal right, qreal bottom,
                   std::initializer_list<std::array<qreal, 3>> waves) {
    QPainterPath path(QPointF(left, bottom));
    // The 0.1 keeps rounding from dropping the last point when the width is a multiple of the
    // step.
    for (qreal x = left; x <= right + 0.1; x += 2) {
        qreal y = base;
        for (const auto& w : waves) y += w[0] * std::sin(x * w[1] + w[2]);
        path.lineTo(x, y);
    }
    path.lineTo(right, bottom);
    path.closeSubpath();
    return path;
}

// The towers of a keep, as one silhouette; their feet reach a little below `ground`.
QPainterPath KeepTowers(qreal x, qreal ground) {
    QPainterPath keep;
    auto tower = [&](qreal left, qreal width, qreal height, bool spire) {
        const qreal top = ground - height;
        keep.addRect(left, top, width, height + 5);  // down into the rock: no seam
        if (spire) {
            QPainterPath roof;
            roof.moveTo(left - 1.5, top);
            // The tip stands 1.3 widths above the wall: a tower 12 wide and 70 high on ground 424
            // has its wall top at 354 and its tip at 338.4.
            roof.lineTo(left + width / 2, top - width * 1.3);
            roof.lineTo(left + width + 1.5, top);
            roof.closeSubpath();
            keep.addPath(roof);
        } else {
            // Battlements 2 px wide with gaps of 1.5. On the 26 px tower they start at 0, 3.5 and
            // so on up to 24.5, so the last one overhangs the wall by half a pixel.
            for (qreal c = left; c < left + width - 1; c += 3.5) keep.addRect(c, top - 3, 2, 3);
        }
    };
    tower(x, 26, 40, false);
    tower(x + 22, 12, 70, true);
    tower(x + 36, 40, 30, false);
    tower(x + 70, 10, 52, true);
    tower(x - 14, 10, 30, true);
    return keep.simplified();
}

// The rock under the keep, rising out of the hills behind it, rough at the top.
QPainterPath KeepRock(qreal x, qreal ground) {
    QPainterPath crag;
    crag.moveTo(x - 70, ground + 40);
    crag.cubicTo(x - 40, ground + 22, x - 30, ground + 4, x - 18, ground + 1);
    // The rough stretch runs from x - 18 to x + 84, just wider than the towers with their eaves (x
    // - 15.5 to x + 81.5). Its height stays within ground - 1 and ground + 2, above the towers'
    // feet at ground + 5.
    for (qreal c = x - 18; c <= x + 88; c += 6)
        crag.lineTo(c, ground + 1.5 * std::sin(c * 1.7) + 0.5);
    crag.cubicTo(x + 104, ground + 6, x + 130, ground + 26, x + 180, ground + 40);
    crag.closeSubpath();
    return crag;
}

// `y` is the middle of the band, where the mist is densest: y 420 with height 60 fades in from
// 390, reaches `alpha` at 420 and is gone at 450.
void DrawMistBand(QPainter& p, qreal y, qreal height, int alpha) {
    QLinearGradient mist(0, y - height / 2, 0, y + height / 2);
    QColor c = kMist;
    c.setAlpha(0);
    mist.setColorAt(0, c);
    c.setAlpha(alpha);
    mist.setColorAt(0.5, c);
    c.setAlpha(0);
    mist.setColorAt(1, c);
    p.fillRect(QRectF(kNews.left(), y - height / 2, kNews.width(), height), mist);
}

// The news panel covers this once its page has loaded; until then the player sees the moor.
void DrawMoor(QPainter& p) {
    p.save();
    p.setClipRect(kNews);
    QLinearGradient sky(0, kNews.top(), 0, kNews.bottom());
    sky.setColorAt(0, kSkyTop);
    sky.setColorAt(0.62, kSkyLow);
    sky.setColorAt(1, QColor(30, 26, 40));
    p.fillRect(kNews, sky);

    for (int i = 0; i < 160; ++i) {
        // The second argument differs for x, y, alpha and radius, so each has its own value for a
        // star. A value of 0.5 gives y 224.6, alpha 115 and radius 0.95; the factor 0.55 keeps
        // stars to the upper part of the sky.
        const qreal x = kNews.left() + Hash01(i, 1, 7) * kNews.width();
        const qreal y = kNews.top() + Hash01(i, 2, 7) * kNews.height() * 0.55;
        const int a = 40 + int(Hash01(i, 3, 7) * 150);
        const qreal r = 0.5 + Hash01(i, 4, 7) * 0.9;
        // This also serves the moon below, whose ellipses would otherwise get an outline.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 224, 240, a));
        p.drawEllipse(QPointF(x, y), r, r);
    }

    const QPointF moon(842, 188);
    QRadialGradient halo(moon, 150);
    halo.setColorAt(0, QColor(236, 222, 180, 90));
    halo.setColorAt(0.3, QColor(200, 180, 160, 30));
    halo.setColorAt(1, QColor(200, 180, 160, 0));
    p.fillRect(kNews, halo);
    // The bright centre sits up and to the left, as if lit from there. The disc's farthest point
    // is about 58 px from it, so a radius of 60 spreads the shading over the whole disc.
    QRadialGradient face(moon - QPointF(10, 10), 60);
    face.setColorAt(0, QColor(246, 238, 212));
    face.setColorAt(1, QColor(206, 192, 160));
    p.setBrush(face);
    p.drawEllipse(moon, 44, 44);
    // Faint maria rather than craters: at this size craters read as a face.
    QRadialGradient mare(moon + QPointF(-12, 6), 18);
    mare.setColorAt(0, QColor(150, 136, 112, 50));
    mare.setColorAt(1, QColor(150, 136, 112, 0));
    p.setBrush(mare);
    // Repainting the whole disc changes only the spot, since the brush is transparent beyond its
    // 18 px, and nothing can spill over the moon's edge.
    p.drawEllipse(moon, 44, 44);
    QRadialGradient mare2(moon + QPointF(14, -10), 14);
    mare2.setColorAt(0, QColor(150, 136, 112, 40));
    mare2.setColorAt(1, QColor(150, 136, 112, 0));
    p.setBrush(mare2);
    p.drawEllipse(moon, 44, 44);

    // The bottom lies 2 px below the clip, so the closing edge of the hills never shows.
    const qreal l = kNews.left(), r = kNews.right(), b = kNews.bottom() + 2;
    p.fillPath(Hills(392, l, r, b, {{{22, 0.006, 0.4}}, {{11, 0.017, 2.0}}, {{4, 0.05, 1.0}}}),
               QColor(58, 54, 80));
    // Layers go from far to near, each range of hills darker than the one before. Mist drawn
    // between two ranges veils the farther one, while the nearer one stands clear in front of it.
    DrawMistBand(p, 420, 60, 90);
    p.fillPath(Hills(440, l, r, b, {{{18, 0.009, 2.2}}, {{8, 0.023, 0.3}}, {{3, 0.07, 4.0}}}),
               QColor(42, 38, 58));
    p.fillPath(KeepRock(262, 424), QColor(42, 38, 58));  // in the hills' own shade
    p.fillPath(KeepTowers(262, 424), QColor(32, 28, 44));
    DrawMistBand(p, 472, 50, 80);
    p.fillPath(Hills(500, l, r, b, {{{16, 0.011, 4.1}}, {{7, 0.031, 1.7}}, {{2, 0.11, 0.2}}}),
               QColor(28, 25, 38));
    p.fillPath(Hills(548, l, r, b, {{{12, 0.008, 1.1}}, {{5, 0.04, 3.3}}, {{2, 0.13, 2.0}}}),
               QColor(18, 16, 24));

    // The radius is about 635 px and the first 55 percent, some 349 px, stay clear. The corners,
    // about 571 px out, are darkened with alpha near 116; the middle of the top edge is untouched.
    QRadialGradient vignette(kNews.center(), kNews.width() * 0.62);
    vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor(0, 0, 0, 150));
    p.fillRect(kNews, vignette);
    p.restore();
}

void DrawNewsFrame(QPainter& p) {
    // The three lines sit side by side outside the news rectangle: dark from 0 to 2 px out, metal
    // from 2 to 3, dark from 3 to 5. None of them is hidden when the panel covers its rectangle.
    const QRectF outer = kNews.adjusted(-3, -3, 3, 3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk0, 2));
    p.drawRect(outer.adjusted(-1, -1, 1, 1));
    QLinearGradient rim(0, outer.top(), 0, outer.bottom());
    rim.setColorAt(0, kGold);
    rim.setColorAt(0.5, kBronze);
    rim.setColorAt(1, kBronzeDark);
    p.setPen(QPen(QBrush(rim), 1));
    p.drawRect(outer.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(kInk0, 2));
    p.drawRect(kNews.adjusted(-1, -1, 1, 1));
    // Small diamonds at the corners tie the frame to the crest.
    p.setPen(Qt::NoPen);
    for (QPointF c : {outer.topLeft(), outer.topRight(), outer.bottomLeft(), outer.bottomRight()}) {
        QPainterPath d;
        d.moveTo(c + QPointF(0, -4));
        d.lineTo(c + QPointF(4, 0));
        d.lineTo(c + QPointF(0, 4));
        d.lineTo(c + QPointF(-4, 0));
        d.closeSubpath();
        p.fillPath(d, kGold);
    }
}

void DrawWordmark(QPainter& p, const SkinFonts& fonts) {
    const QFont font = fonts.Display(25, 6);
    const QRectF box(600, 44, 354, 32);
    const QPainterPath text = CentredText("VALDMOOR", font, box);
    p.fillPath(text.translated(0, 2), QColor(0, 0, 0, 170));
    QLinearGradient gold(0, box.top() + 4, 0, box.bottom() - 4);
    gold.setColorAt(0, kGoldLight);
    gold.setColorAt(0.55, kGold);
    gold.setColorAt(1, kBronze);
    p.fillPath(text, gold);

    const QRectF ink = text.boundingRect();
    // The half pixel centres the 1 px line on a pixel row, so antialiasing does not smear it over
    // two.
    const qreal y = box.center().y() + 0.5;
    for (int side : {-1, 1}) {
        const qreal from = side < 0 ? ink.left() - 12 : ink.right() + 12;
        const qreal to = from + side * 56;
        QLinearGradient line(from, 0, to, 0);
        line.setColorAt(0, kGold);
        line.setColorAt(1, QColor(kGold.red(), kGold.green(), kGold.blue(), 0));
        p.setPen(QPen(QBrush(line), 1));
        p.drawLine(QPointF(from, y), QPointF(to, y));
        QPainterPath d;
        // Back towards the text from the start of the line: the diamond's centre is 7 px from the
        // letters, leaving 3.5 px to them and 1.5 px to the line.
        const qreal cx = from - side * 5;
        d.moveTo(cx, y - 3.5);
        d.lineTo(cx + 3.5, y);
        d.lineTo(cx, y + 3.5);
        d.lineTo(cx - 3.5, y);
        d.closeSubpath();
        p.fillPath(d, kGold);
    }
}

// `svg` is a file name, which is what this QSvgRenderer constructor takes, not the SVG text
// itself.
void DrawCrest(QPainter& p, const QString& svg) {
    QSvgRenderer renderer(svg);
    const QRectF where(42, 30, 44, 51);
    QImage shadow = NewCanvas(kWidth, kHeight);
    {
        QPainter s(&shadow);
        renderer.render(&s, where.translated(0, 2));
        // SourceIn keeps the crest's shape and replaces its colours: opaque pixels become black
        // with alpha 200, half covered ones about 100, and empty ones stay empty.
        s.setCompositionMode(QPainter::CompositionMode_SourceIn);
        s.fillRect(shadow.rect(), QColor(0, 0, 0, 200));
    }
    Blur(shadow, 2);
    p.drawImage(0, 0, shadow);
    renderer.render(&p, where);
}

void DrawTopBar(QPainter& p) {
    // A divider under the bar, above the news frame.
    QLinearGradient line(kPanel.left(), 0, kPanel.right(), 0);
    line.setColorAt(0, QColor(kBronze.red(), kBronze.green(), kBronze.blue(), 0));
    line.setColorAt(0.5, kBronze);
    line.setColorAt(1, QColor(kBronze.red(), kBronze.green(), kBronze.blue(), 0));
    p.setPen(QPen(QBrush(line), 1));
    p.drawLine(QPointF(kPanel.left() + 20, 80.5), QPointF(kPanel.right() - 20, 80.5));
    DrawSlot(p, kLinkSlot, 6);
    DrawSlot(p, kWindowSlot, 8);
}

void DrawPlate(QPainter& p) {
    const QPainterPath plate = Rounded(kPlate, 4);
    QLinearGradient paper(0, kPlate.top(), 0, kPlate.bottom());
    paper.setColorAt(0, QColor(226, 215, 186));
    paper.setColorAt(1, QColor(204, 190, 156));
    p.fillPath(plate, paper);
    // Browned edges, as on old paper.
    QRadialGradient burn(kPlate.center(), kPlate.width() * 0.56);
    // The radius is about 247 px and browning starts at 173 px, so on this wide, low plate only
    // the left and right ends darken, to an alpha of about 60.
    burn.setColorAt(0.7, QColor(120, 90, 50, 0));
    burn.setColorAt(1, QColor(120, 90, 50, 90));
    p.save();
    // Without the clip, the rectangle fill would also brown the tray outside the plate's rounded
    // corners.
    p.setClipPath(plate);
    p.fillRect(kPlate, burn);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBronzeDark, 1));
    p.drawPath(Rounded(kPlate.adjusted(0.5, 0.5, -0.5, -0.5), 4));
    // The groove under the total progress bar.
    p.fillRect(kTotalGroove, QColor(150, 132, 100));
    // The upper 6 px are darker, which makes the groove look sunken.
    p.fillRect(kTotalGroove.adjusted(0, 0, 0, -4), QColor(120, 104, 78));
}

// The layered window shows exactly this alpha; fade the last pixels to zero so no edge of the
// picture's rectangle can ever show.
void FadeEdges(QImage& canvas) {
    constexpr int kFade = 6;
    for (int y = 0; y < kHeight; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int d = std::min({x, y, kWidth - 1 - x, kHeight - 1 - y});
            if (d >= kFade) continue;
            // The outermost pixel gets 0, the fourth (d = 3) gets 127, and from d = 6 on pixels
            // are left alone. That turns an alpha of 200 at d = 3 into 99. Colour and alpha shrink
            // together, as fading a premultiplied pixel requires.
            const int f = d * 255 / kFade;
            const QRgb v = row[x];
            row[x] = qRgba(qRed(v) * f / 255, qGreen(v) * f / 255, qBlue(v) * f / 255,
                           qAlpha(v) * f / 255);
        }
    }
}

}  // namespace

QImage RenderBackground(const SkinFonts& fonts, const QString& crestSvg) {
    QImage canvas = NewCanvas(kWidth, kHeight);
    // Opens its own painter on the canvas, so it has to run before the ones below: an image takes
    // one painter at a time.
    DrawShadow(canvas);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        DrawPanel(p);
    }
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        DrawPanelRim(p);
        DrawTopBar(p);
        DrawMoor(p);
        DrawNewsFrame(p);
        // The tray goes before the plate, which lies inside it and would be covered otherwise.
        DrawSlot(p, kTray, 9, QColor(14, 12, 18));
        DrawPlate(p);
        DrawWordmark(p, fonts);
        // Comes after the top bar because the crest reaches down to y 81, across the divider.
        DrawCrest(p, crestSvg);
    }
    FadeEdges(canvas);
    return canvas;
}

}  // namespace valdmoor::skin
