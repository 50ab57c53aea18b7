/*
 * Draws the full-check button and the two start buttons in either language, face by face. Each
 * picture starts with an opaque-looking body on an empty canvas; the painter then switches to
 * SourceAtop, so glow, sweep, glint and label can colour the body without spilling past its
 * rounded corners. That order matters, because SourceAtop leaves empty pixels empty.
 * RenderStartButton repeats the painting for each moment `t` of the loop, while
 * RenderFullCheckButton makes a single still.
 */
#include "MainButtons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

#include "Palette.h"

namespace valdmoor::skin {

namespace {

using namespace palette;

QPainterPath RoundedBody(const QRectF& r, qreal radius) {
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// The label as a path centred in the box, in the language's font and direction.
QPainterPath Label(const SkinFonts& fonts, Language language, const QString& english,
                   const QString& arabic, qreal latinPixels, qreal latinSpacing, qreal arabicPixels,
                   const QRectF& box) {
    // Letter spacing is given to the Latin font alone, since Arabic letters join and extra space
    // would pull them apart.
    if (language == Language::Arabic)
        return CentredText(arabic, fonts.Arabic(arabicPixels), box, Qt::RightToLeft);
    return CentredText(english, fonts.Display(latinPixels, latinSpacing), box);
}

// A dark bronze-rimmed button body shared by the full-check and the English-client buttons.
void PaintDarkBody(QPainter& p, const QRectF& r, Face face) {
    const bool off = face == Face::Disabled;
    QLinearGradient rim(0, r.top(), 0, r.bottom());
    rim.setColorAt(0, off ? QColor(84, 76, 72) : face == Face::Over ? kGoldLight : kGold);
    rim.setColorAt(1, off ? QColor(46, 42, 46) : kBronzeDark);
    // The rim is a full shape with the body laid over it 1.5 pixels further in, so what remains
    // visible is the border. The inner radius is smaller by the same 1.5.
    p.fillPath(RoundedBody(r, 8), rim);
    const QRectF inner = r.adjusted(1.5, 1.5, -1.5, -1.5);
    QLinearGradient body(0, inner.top(), 0, inner.bottom());
    body.setColorAt(0, off ? QColor(40, 37, 44) : face == Face::Over ? kInk4 : kInk3);
    body.setColorAt(1, off ? QColor(26, 24, 30) : kInk1);
    p.fillPath(RoundedBody(inner, 6.5), body);
    if (!off) {
        p.setPen(QPen(WithAlpha(kGoldLight, 40), 1));
        p.drawLine(QPointF(inner.left() + 6, inner.top() + 0.5),
                   QPointF(inner.right() - 6, inner.top() + 0.5));
    }
}

// Light rising from just below the button. Strength 0.8 gives a peak alpha of 88. It fills a plain
// rectangle, so the caller must already have set SourceAtop to keep the corners clear.
void WarmGlow(QPainter& p, const QRectF& r, qreal strength) {
    QRadialGradient warm(r.center().x(), r.bottom() + 6, r.width() * 0.55);
    warm.setColorAt(0, WithAlpha(kEmberLight, int(110 * strength)));
    warm.setColorAt(1, WithAlpha(kEmberLight, 0));
    p.fillRect(r, warm);
}

void FillLabel(QPainter& p, const QPainterPath& label, QColor top, QColor bottom, QColor shadow) {
    p.fillPath(label.translated(0, 1), shadow);
    // The gradient spans the label's own outline, so the full range from top to bottom colour
    // shows whatever the font size.
    const QRectF ink = label.boundingRect();
    QLinearGradient g(0, ink.top(), 0, ink.bottom());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillPath(label, g);
}

// A soft diagonal band of light crossing the button; centre runs from off the left edge to
// off the right edge as `at` goes from 0 to 1.
void Shine(QPainter& p, const QRectF& r, qreal at, int alpha) {
    // On a body from x 2 to 198 the centre runs from -68 to 268. The 70 pixels of run-up exceed
    // the band's half width of 34 plus its slant, so the band is out of sight at both ends.
    const qreal x = r.left() - 70 + at * (r.width() + 140);
    QLinearGradient band(x - 34, 0, x + 34, 0);
    band.setColorAt(0, QColor(255, 246, 220, 0));
    band.setColorAt(0.5, QColor(255, 246, 220, alpha));
    band.setColorAt(1, QColor(255, 246, 220, 0));
    p.save();
    // Moving the origin to the band's centre before the shear makes it lean about its middle;
    // without this the slant would also shift it sideways.
    p.translate(x, r.center().y());
    p.shear(-0.45, 0);
    p.translate(-x, -r.center().y());
    // The rectangle is 40 pixels wider on each side, so its slanted ends still cover the button.
    p.fillRect(r.adjusted(-40, 0, 40, 0), band);
    p.restore();
}

// A small bright glint gliding along the top rim during the whole loop, so every frame of the
// loop differs from the one before.
void RimGlint(QPainter& p, const QRectF& r, qreal t, int alpha) {
    const QPointF at(r.left() + 14 + t * (r.width() - 28), r.top() + 1);
    // Fades in and out at the ends of the rim, so the loop's wrap does not jump.
    const int shown = int(alpha * std::sin(t * 3.14159265358979));
    QRadialGradient glint(QPointF(0, 0), 18);
    glint.setColorAt(0, QColor(255, 244, 210, shown));
    glint.setColorAt(1, QColor(255, 244, 210, 0));
    p.save();
    p.translate(at);
    // The circle is flattened to 18 by 5.4 pixels, which makes it lie along the rim.
    p.scale(1, 0.3);
    p.fillRect(QRectF(-18, -18, 36, 36), glint);
    p.restore();
}

// Small diamonds on either side of a label, engraved like the label itself.
void Flourish(QPainter& p, const QPainterPath& label, QColor colour, QColor light) {
    // Everything is placed from the label's outline, so the ornaments keep their distance for both
    // languages. They reach 36 pixels beyond the text on each side, which a longer label must
    // leave room for.
    const QRectF ink = label.boundingRect();
    const qreal y = ink.center().y();
    for (qreal x : {ink.left() - 14, ink.right() + 14}) {
        QPainterPath d;
        d.moveTo(x, y - 3.5);
        d.lineTo(x + 3.5, y);
        d.lineTo(x, y + 3.5);
        d.lineTo(x - 3.5, y);
        d.closeSubpath();
        p.fillPath(d.translated(0, 1), light);
        p.fillPath(d, colour);
        // The line points away from the label on both sides.
        const qreal dir = x < ink.left() ? -1 : 1;
        p.setPen(QPen(colour, 1));
        p.drawLine(QPointF(x + dir * 6, y), QPointF(x + dir * 22, y));
    }
}

// Only the first part of the loop carries the sweep; the rest is quiet but for the glint.
constexpr qreal kSweepShare = 0.4;

void PaintPrimary(QPainter& p, const SkinFonts& fonts, Language language, Face face, qreal t,
                  bool animated) {
    // The half pixel inset leaves room for the antialiased edge in the 200 x 47 canvas.
    const QRectF r(0.5, 0.5, 199, 46);
    const bool off = face == Face::Disabled;
    const bool over = face == Face::Over;
    p.fillPath(RoundedBody(r, 9), off ? QColor(40, 36, 40) : QColor(40, 26, 14));
    const QRectF inner = r.adjusted(1.5, 1.5, -1.5, -1.5);
    const QPainterPath body = RoundedBody(inner, 7.5);
    QLinearGradient metal(0, inner.top(), 0, inner.bottom());
    if (off) {
        metal.setColorAt(0, QColor(122, 114, 104));
        metal.setColorAt(1, QColor(70, 66, 66));
    } else {
        metal.setColorAt(0, over ? QColor(250, 232, 176) : kGoldLight);
        metal.setColorAt(0.45, over ? QColor(226, 188, 108) : kGold);
        metal.setColorAt(1, over ? QColor(160, 104, 46) : QColor(128, 90, 44));
    }
    p.fillPath(body, metal);
    // From here on paint lands just where the body already is.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    if (!off) {
        WarmGlow(p, inner, over ? 0.8 : 0.45);
        // Dividing by the share stretches the first part of the loop to the full 0 to 1 of the
        // sweep. With 64 frames it shows in frames 0 to 25, and frame 13 has it near the middle.
        if (animated && t < kSweepShare) Shine(p, inner, t / kSweepShare, over ? 150 : 110);
        if (animated) RimGlint(p, inner, t, over ? 220 : 170);
    }
    p.setPen(QPen(off ? QColor(150, 142, 132, 90) : QColor(255, 248, 224, 150), 1));
    p.drawLine(QPointF(inner.left() + 7, inner.top() + 0.5),
               QPointF(inner.right() - 7, inner.top() + 0.5));
    const QPainterPath label = Label(fonts, language, "PLAY", QString::fromUtf8("ابدأ اللعب"), 21,
                                     4.5, 19, inner.translated(0, -0.5));
    if (off) {
        FillLabel(p, label, QColor(52, 48, 52), QColor(44, 40, 46), QColor(150, 142, 132, 120));
        Flourish(p, label, QColor(60, 56, 60, 160), QColor(150, 142, 132, 90));
    } else {
        FillLabel(p, label, QColor(52, 30, 16), QColor(34, 20, 12), QColor(255, 240, 200, 150));
        Flourish(p, label, QColor(70, 42, 20, 190), QColor(255, 240, 200, 120));
    }
}

void PaintEnglishClient(QPainter& p, const SkinFonts& fonts, Language language, Face face, qreal t,
                        bool animated) {
    const QRectF r(0.5, 0.5, 199, 46);
    const bool off = face == Face::Disabled;
    const bool over = face == Face::Over;
    PaintDarkBody(p, r, face);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    const QRectF inner = r.adjusted(1.5, 1.5, -1.5, -1.5);
    if (!off) {
        WarmGlow(p, inner, over ? 0.7 : 0.3);
        if (animated && t < kSweepShare) Shine(p, inner, t / kSweepShare, over ? 60 : 40);
        if (animated) RimGlint(p, inner, t, over ? 160 : 110);
    }
    // The inner body is 43 high: 3 free, 24 for the main label, 13 for the smaller line and 3 free
    // again.
    const QRectF top(inner.left(), inner.top() + 3, inner.width(), 24);
    const QRectF bottom(inner.left(), inner.top() + 27, inner.width(), 13);
    const QPainterPath main =
        Label(fonts, language, "PLAY", QString::fromUtf8("ابدأ اللعب"), 17, 4, 15, top);
    QPainterPath sub;
    if (language == Language::Arabic) {
        sub = CentredText(QString::fromUtf8("النسخة الإنجليزية"), fonts.Arabic(10), bottom,
                          Qt::RightToLeft);
    } else {
        QFont small = fonts.Ui(9);
        small.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        sub = CentredText("ENGLISH CLIENT", small, bottom);
    }
    if (off) {
        FillLabel(p, main, kDisabledLabel, kDisabledLabel.darker(120), QColor(0, 0, 0, 120));
        FillLabel(p, sub, kDisabledLabel, kDisabledLabel, QColor(0, 0, 0, 120));
    } else {
        FillLabel(p, main, over ? QColor(250, 236, 190) : kGoldLight, kGold, QColor(0, 0, 0, 170));
        FillLabel(p, sub, over ? kParchment : kLabel, over ? kParchment : kLabel,
                  QColor(0, 0, 0, 160));
    }
}

}  // namespace

QImage RenderFullCheckButton(const SkinFonts& fonts, Language language, Face face) {
    QImage canvas = NewCanvas(150, 47);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, 149, 46);
    PaintDarkBody(p, r, face);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    const QRectF inner = r.adjusted(1.5, 1.5, -1.5, -1.5);
    if (face == Face::Over) WarmGlow(p, inner, 0.8);

    // A circular arrow before the label: the check goes over every file.
    const bool off = face == Face::Disabled;
    const QColor ink = off ? kDisabledLabel : face == Face::Over ? kGoldLight : kGold;
    const QFont latin = fonts.Display(15, 1);
    const QString english = "Full check";
    const QString arabic = QString::fromUtf8("فحص كامل");
    // The text is built unplaced, because its width is needed to centre icon and text as one
    // group.
    const QPainterPath text = language == Language::Arabic
                                  ? TextPath(arabic, fonts.Arabic(14), Qt::RightToLeft)
                                  : TextPath(english, latin);
    const qreal iconWidth = 14, gap = 8;
    const qreal total = iconWidth + gap + text.boundingRect().width();
    // With text 80 wide the group is 102 wide and starts at 24. The icon is then centred at 31 and
    // the text starts at 46; in Arabic the text starts at 24 and the icon is centred at 119.
    const qreal left = inner.center().x() - total / 2;
    const qreal cy = inner.center().y();
    // Arabic reads right to left, so its icon follows the text on the right.
    const bool rtl = language == Language::Arabic;
    const qreal iconX = rtl ? left + total - iconWidth / 2 : left + iconWidth / 2;
    const qreal textX = rtl ? left : left + iconWidth + gap;
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF arc(iconX - 6, cy - 6, 12, 12);
    // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. This one runs
    // from 60 to 350 degrees and leaves a gap at the upper right.
    p.drawArc(arc, 60 * 16, 290 * 16);
    QPainterPath head;
    // On a radius of 6 this is the point at 60 degrees, where the arc begins, so the arrowhead
    // joins it. A change to the arc's radius or start angle must be carried over here.
    const QPointF tip(iconX + 3, cy - 5.2);
    head.moveTo(tip + QPointF(-3.2, -2.6));
    head.lineTo(tip + QPointF(1.6, 0.2));
    head.lineTo(tip + QPointF(-2.2, 3.4));
    p.fillPath(head, ink);

    // Latin text is centred by the height of its capitals. Arabic has none, so the middle of its
    // outline is used.
    const qreal baseline =
        rtl ? cy - text.boundingRect().center().y() : cy + QFontMetricsF(latin).capHeight() / 2;
    // Subtracting the outline's left edge makes the visible ink start exactly at textX.
    const QPainterPath placed = text.translated(textX - text.boundingRect().left(), baseline);
    const QColor label = off ? kDisabledLabel : face == Face::Over ? kParchment : kLabel;
    FillLabel(p, placed, label, label, QColor(0, 0, 0, 170));
    // The painter has to let go of the canvas before Finish works on it.
    p.end();
    return Finish(canvas, true);
}

QList<QImage> RenderStartButton(const SkinFonts& fonts, Language language, StartKind kind,
                                Face face, int frames) {
    const bool animated = face != Face::Disabled;
    // A disabled button does not move, so it gets one frame whatever `frames` says. For the other
    // faces a count of zero gives an empty list.
    const int count = animated ? frames : 1;
    QList<QImage> out;
    for (int k = 0; k < count; ++k) {
        // `t` stops short of 1, at 63/64 for 64 frames. At 1 both sweep and glint would be
        // invisible, as they are at 0, and the loop would show the same picture twice in a row.
        const qreal t = qreal(k) / count;
        QImage canvas = NewCanvas(200, 47);
        // A new painter for each frame starts in the normal composition mode again, which the body
        // needs on an empty canvas.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        if (kind == StartKind::Primary)
            PaintPrimary(p, fonts, language, face, t, animated);
        else
            PaintEnglishClient(p, fonts, language, face, t, animated);
        p.end();
        out.append(Finish(canvas, true));
    }
    return out;
}

}  // namespace valdmoor::skin
