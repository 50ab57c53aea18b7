/*
 * Paints the skin's small controls: link strip segments, window buttons, badges and language
 * flags, each in the look of a given face. The first three lay down a silhouette, then switch the
 * painter to SourceAtop, so later shading, icons and text cannot change its alpha. FillDarkBody
 * gives them a common body, while LabelColour and IconColour choose matching foreground colours.
 * Flags take another route: they are painted enlarged, scaled down and, when disabled, turned grey
 * pixel by pixel.
 */
#include "SmallButtons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

#include "Palette.h"

namespace valdmoor::skin {

namespace {

using namespace palette;

QColor LabelColour(Face face) {
    switch (face) {
        case Face::Up:
            return kLabel;
        case Face::Over:
            return kGoldLight;
        case Face::Down:
            return kGold;
        case Face::Disabled:
            return kDisabledLabel;
    }
    // A face not listed in the switch gets the same colour as Up.
    return kLabel;
}

QColor IconColour(Face face) {
    // Only the Up face sets the icon apart from its label; in other faces both share one colour.
    return face == Face::Up ? kGold : LabelColour(face);
}

// Body of a dark control: raised when up or hovered, sunk when pressed, flat when disabled.
void FillDarkBody(QPainter& p, const QPainterPath& body, const QRectF& r, Face face) {
    // The gradient runs over r, not over the body's own bounds, so a caller can pass a clipped or
    // inset shape and still control the shading's extent.
    QLinearGradient g(0, r.top(), 0, r.bottom());
    switch (face) {
        case Face::Up:
            g.setColorAt(0, kInk3);
            g.setColorAt(1, kInk1);
            break;
        case Face::Over:
            g.setColorAt(0, kInk4);
            g.setColorAt(1, kInk2);
            break;
        case Face::Down:
            g.setColorAt(0, kInk0);
            g.setColorAt(1, kInk2);
            break;
        case Face::Disabled:
            g.setColorAt(0, kInk2);
            g.setColorAt(1, kInk1);
            break;
    }
    p.fillPath(body, g);
    // Everything after the body keeps its alpha, so all faces share one outline.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    if (face == Face::Over) {
        // The glow is centred on the bottom edge and reaches 0.6 of the width: 15.6 pixels for a
        // width of 26.
        QRadialGradient warm(r.center().x(), r.bottom(), r.width() * 0.6);
        warm.setColorAt(0, WithAlpha(kEmberLight, 70));
        warm.setColorAt(1, WithAlpha(kEmberLight, 0));
        p.fillPath(body, warm);
    }
    if (face == Face::Down) {
        QLinearGradient shade(0, r.top(), 0, r.top() + 5);
        shade.setColorAt(0, QColor(0, 0, 0, 150));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillPath(body, shade);
    }
}

void DrawIcon(QPainter& p, LinkIcon icon, QPointF c, QColor colour) {
    // Restoring at the end gives the caller back its own pen and brush, which the icons change.
    p.save();
    p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
        case LinkIcon::Globe:
            p.drawEllipse(c, 5.5, 5.5);
            p.drawEllipse(c, 2.4, 5.5);
            p.drawLine(c + QPointF(-5.5, 0), c + QPointF(5.5, 0));
            break;
        case LinkIcon::Person:
            p.drawEllipse(c + QPointF(0, -2.6), 2.6, 2.6);
            {
                QPainterPath shoulders;
                shoulders.moveTo(c + QPointF(-5, 5.5));
                shoulders.cubicTo(c + QPointF(-5, 1), c + QPointF(5, 1), c + QPointF(5, 5.5));
                p.drawPath(shoulders);
            }
            break;
        case LinkIcon::Chat: {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(c.x() - 6, c.y() - 5, 12, 8.5), 3, 3);
            QPainterPath tail;
            // The tail starts at 3.4, just inside the bubble's lower edge at 3.5. That overlap
            // lets the union merge them into one outline with no line across the joint.
            tail.moveTo(c + QPointF(-3, 3.4));
            tail.lineTo(c + QPointF(-4.5, 6.5));
            tail.lineTo(c + QPointF(0, 3.4));
            p.drawPath(bubble.united(tail));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            for (int i = -1; i <= 1; ++i) p.drawEllipse(c + QPointF(i * 2.8, -0.8), 0.9, 0.9);
            break;
        }
        case LinkIcon::Coin:
            p.drawEllipse(c, 5.5, 5.5);
            p.drawEllipse(c, 3.2, 3.2);
            p.drawLine(c + QPointF(0, -1.6), c + QPointF(0, 1.6));
            break;
    }
    p.restore();
}

}  // namespace

QImage RenderLinkButton(const SkinFonts& fonts, const QString& label, LinkIcon icon, QSize size,
                        Segment segment, Face face) {
    QImage canvas = NewCanvas(size.width(), size.height());
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size.width(), size.height());

    // Rounded only at the strip's outer ends: extend the inner sides past the picture.
    const qreal radius = 5;
    QRectF shape = r;
    // Moving an inner side 10 pixels out puts its 5-pixel corners wholly outside the picture. A
    // 120-wide segment that is neither First nor Last spans -10 to 130 and is cut back to a plain
    // rectangle from 0 to 120.
    if (segment != Segment::First) shape.setLeft(-radius * 2);
    if (segment != Segment::Last) shape.setRight(r.right() + radius * 2);
    QPainterPath body;
    body.addRoundedRect(shape, radius, radius);
    body = body.intersected([&] {
        QPainterPath clip;
        clip.addRect(r);
        return clip;
    }());
    FillDarkBody(p, body, r, face);

    // Top catch-light and bottom edge.
    p.setPen(QPen(WithAlpha(kGoldLight, face == Face::Disabled ? 18 : 36), 1));
    // Starts or stops 4 pixels in at a rounded end, and runs to the very edge elsewhere so that
    // the light continues across neighbouring segments.
    p.drawLine(QPointF(segment == Segment::First ? 4 : 0, 0.5),
               QPointF(segment == Segment::Last ? r.right() - 4 : r.right(), 0.5));
    // A segment draws the divider on its right side only, so adjoining segments do not double it.
    // In a 120-wide picture the dark line fills column 118 and the bronze one column 119.
    if (segment != Segment::Last) {
        p.setPen(QPen(kInk0, 1));
        p.drawLine(QPointF(r.right() - 1.5, 4), QPointF(r.right() - 1.5, r.bottom() - 4));
        p.setPen(QPen(WithAlpha(kBronze, 90), 1));
        p.drawLine(QPointF(r.right() - 0.5, 4), QPointF(r.right() - 0.5, r.bottom() - 4));
    }
    if (face == Face::Over) {
        // The accent fades to nothing at both ends, so it needs no rounding near the corners.
        QLinearGradient accent(8, 0, r.right() - 8, 0);
        accent.setColorAt(0, WithAlpha(kGold, 0));
        accent.setColorAt(0.5, kGold);
        accent.setColorAt(1, WithAlpha(kGold, 0));
        p.fillRect(QRectF(8, r.bottom() - 2, r.width() - 16, 1.5), accent);
    }

    // Icon and label centred together.
    const QFont font = fonts.Ui(12.5);
    const QPainterPath text = TextPath(label, font);
    const qreal iconWidth = 12, gap = 7;
    const qreal total = iconWidth + gap + text.boundingRect().width();
    // The bronze divider column is left out of the centring. With a width of 120 and a label 61
    // wide, the total is 80 and left is (120 - 1 - 80) / 2 = 19.5; the label's ink then runs from
    // 38.5 to 99.5.
    const qreal dividerRoom = segment != Segment::Last ? 1 : 0;
    const qreal left = (r.width() - dividerRoom - total) / 2;
    // Pressing moves the icon and label down one pixel while the body stays in place.
    const qreal press = face == Face::Down ? 1 : 0;
    const qreal cy = r.center().y() + press;
    DrawIcon(p, icon, QPointF(left + iconWidth / 2, cy), IconColour(face));
    const QFontMetricsF metrics(font);
    // Subtracting the ink's left edge removes the first letter's side bearing, so the gap to the
    // icon is exact. Half the capital height below cy puts the capitals level with the icon's
    // centre.
    const QPainterPath placed = text.translated(left + iconWidth + gap - text.boundingRect().left(),
                                                cy + metrics.capHeight() / 2);
    p.fillPath(placed.translated(0, 1), QColor(0, 0, 0, 150));
    p.fillPath(placed, LabelColour(face));
    p.end();
    return Finish(canvas, true);
}

QImage RenderWindowButton(bool close, Face face) {
    QImage canvas = NewCanvas(28, 28);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(14, 14);
    const QRectF r(1, 1, 26, 26);
    QPainterPath disc;
    disc.addEllipse(c, 12.5, 12.5);

    QLinearGradient ring(0, 1, 0, 27);
    ring.setColorAt(0, face == Face::Disabled ? kBronzeDark : kGoldLight);
    ring.setColorAt(1, face == Face::Disabled ? kInk2 : kBronzeDark);
    QPainterPath outer;
    outer.addEllipse(c, 13.5, 13.5);
    // The ring is filled as a whole disc and fixes the button's outline. The 12.5 disc painted
    // over it leaves a rim one pixel wide.
    p.fillPath(outer, ring);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);

    // Only the hovered and pressed close button gets ember; its Up and Disabled faces share the
    // dark body with the other window button.
    if (close && face == Face::Over) {
        QRadialGradient fire(c - QPointF(0, 4), 16);
        fire.setColorAt(0, kEmberLight);
        fire.setColorAt(1, kEmber.darker(150));
        p.fillPath(disc, fire);
    } else if (close && face == Face::Down) {
        // A factor of 200 halves the colour's brightness, which makes the pressed face darker than
        // the hovered one.
        p.fillPath(disc, kEmber.darker(200));
    } else {
        FillDarkBody(p, disc, r, face);
    }

    const qreal press = face == Face::Down ? 0.7 : 0;
    QColor glyph = LabelColour(face);
    // Parchment replaces the gold label colours here because the ember fill has taken the place of
    // the dark body.
    if (close && (face == Face::Over || face == Face::Down)) glyph = kParchment;
    p.setPen(QPen(glyph, 1.8, Qt::SolidLine, Qt::RoundCap));
    if (close) {
        p.drawLine(c + QPointF(-4.2, -4.2 + press), c + QPointF(4.2, 4.2 + press));
        p.drawLine(c + QPointF(4.2, -4.2 + press), c + QPointF(-4.2, 4.2 + press));
    } else {
        p.drawLine(c + QPointF(-4.5, 3.5 + press), c + QPointF(4.5, 3.5 + press));
    }
    p.end();
    return Finish(canvas, true);
}

QImage RenderBadgeButton(const SkinFonts& fonts, Badge badge, Face face) {
    QImage canvas = NewCanvas(47, 33);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, 46, 32);
    QPainterPath outer;
    outer.addRoundedRect(r, 7, 7);
    QLinearGradient rim(0, 0, 0, 33);
    rim.setColorAt(0, face == Face::Disabled ? kBronzeDark : kGold);
    rim.setColorAt(1, face == Face::Disabled ? kInk2 : kBronzeDark);
    p.fillPath(outer, rim);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QPainterPath body;
    // The corner radius shrinks by the same 1.5 as the inset, 7 to 5.5, so the rim keeps an even
    // width around the corners.
    body.addRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 5.5, 5.5);
    FillDarkBody(p, body, r, face);

    const QColor colour = face == Face::Up ? kLabel : LabelColour(face);
    const qreal press = face == Face::Down ? 1 : 0;
    // The press offset is built into the centre, so both badge drawings move with it.
    const QPointF c(23.5, 16.5 + press);
    if (badge == Badge::Forum) {
        p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath back;
        back.addRoundedRect(QRectF(c.x() - 2, c.y() - 9, 13, 9.5), 3, 3);
        QPainterPath front;
        front.addRoundedRect(QRectF(c.x() - 11, c.y() - 4, 14, 10), 3, 3);
        QPainterPath tail;
        tail.moveTo(c + QPointF(-8, 5.5));
        tail.lineTo(c + QPointF(-9.5, 9.5));
        tail.lineTo(c + QPointF(-4, 5.5));
        front = front.united(tail);
        // The bubbles are outlines without fill, so the back one would show through the front.
        // Cutting the front shape out of it first makes them look stacked.
        p.drawPath(back.subtracted(front));
        p.drawPath(front);
    } else {
        // Any badge other than Forum is drawn as this letter. Only the centre of the box matters,
        // since CentredText does not scale or clip.
        const QPainterPath f =
            CentredText("f", fonts.Ui(22, QFont::Bold), QRectF(c.x() - 10, c.y() - 10, 20, 20));
        p.fillPath(f.translated(0, 1), QColor(0, 0, 0, 150));
        p.fillPath(f, colour);
    }
    p.end();
    return Finish(canvas, true);
}

namespace {

// Flags are drawn four times larger and scaled down, which keeps their thin crosses crisp.
constexpr int kFlagScale = 4;

void PaintEnglishFlag(QPainter& p, QRectF r) {
    const QColor navy(28, 46, 108), red(196, 28, 46), white(246, 242, 232);
    p.fillRect(r, navy);
    // At the enlarged height of 48 a unit is 4 pixels, which becomes one pixel in the finished
    // flag.
    const qreal u = r.height() / 12;  // one unit of the 19 x 12 design
    // Painting order builds the flag: white diagonals, narrower red ones, then the white cross and
    // the red cross on top. The upright cross must come last to cover the middle of the diagonals.
    p.setPen(QPen(white, 2.6 * u));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.setPen(QPen(red, 0.9 * u));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    const QPointF c = r.center();
    p.fillRect(QRectF(r.left(), c.y() - 2 * u, r.width(), 4 * u), white);
    p.fillRect(QRectF(c.x() - 2 * u, r.top(), 4 * u, r.height()), white);
    p.fillRect(QRectF(r.left(), c.y() - 1.2 * u, r.width(), 2.4 * u), red);
    p.fillRect(QRectF(c.x() - 1.2 * u, r.top(), 2.4 * u, r.height()), red);
}

void PaintArabicFlag(QPainter& p, QRectF r, const SkinFonts& fonts) {
    QLinearGradient green(0, r.top(), 0, r.bottom());
    green.setColorAt(0, QColor(22, 132, 72));
    green.setColorAt(1, QColor(10, 92, 50));
    p.fillRect(r, green);
    // The letter ain, the usual mark for "Arabic" on language pickers.
    const QPainterPath ain = CentredText(QString::fromUtf8("ع"), fonts.Naskh(r.height() * 1.15),
                                         r.adjusted(0, 0, 0, 0), Qt::RightToLeft);
    p.fillPath(ain, QColor(246, 242, 232));
}

}  // namespace

QImage RenderFlagButton(const SkinFonts& fonts, Flag flag, Face face) {
    const int w = 19 * kFlagScale, h = 12 * kFlagScale;
    QImage big = NewCanvas(w, h);
    {
        QPainter p(&big);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, w, h);
        if (flag == Flag::English)
            PaintEnglishFlag(p, r);
        else
            PaintArabicFlag(p, r, fonts);
        // Cloth shading: lighter at the top, a touch of shadow at the bottom.
        QLinearGradient cloth(0, 0, 0, h);
        // Hover strengthens the light at the top and pressing the shadow at the bottom; the frame
        // is drawn afterwards and so stays unshaded.
        cloth.setColorAt(0, QColor(255, 255, 255, face == Face::Over ? 70 : 40));
        cloth.setColorAt(0.5, QColor(255, 255, 255, 0));
        cloth.setColorAt(1, QColor(0, 0, 0, face == Face::Down ? 110 : 60));
        p.fillRect(r, cloth);
        const QColor frame = face == Face::Over ? kGoldLight : face == Face::Down ? kBronze : kInk0;
        p.setPen(QPen(frame, kFlagScale));
        p.setBrush(Qt::NoBrush);
        // The pen is 4 wide and centred on its path, so an inset of 2 keeps the stroke inside the
        // canvas. It shrinks to a one-pixel frame.
        p.drawRect(
            r.adjusted(kFlagScale / 2.0, kFlagScale / 2.0, -kFlagScale / 2.0, -kFlagScale / 2.0));
    }
    // Converting fixes the pixel layout after smooth scaling, because the loop below reads rows as
    // 32-bit values.
    QImage small = big.scaled(19, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (face == Face::Disabled) {
        for (int y = 0; y < small.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(small.scanLine(y));
            for (int x = 0; x < small.width(); ++x) {
                // Squeezes brightness into 30 to 157, lowering contrast: grey 240 becomes 150,
                // 150, 156 with the slight blue tint. The flag's background covers the whole
                // canvas, so its pixels are opaque and the raised values cannot exceed their
                // alpha.
                const int grey = qGray(row[x]) / 2 + 30;
                row[x] = qRgba(grey, grey, grey + 6, qAlpha(row[x]));
            }
        }
    }
    return Finish(small, true);
}

}  // namespace valdmoor::skin
