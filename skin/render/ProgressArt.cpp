#include "ProgressArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "Paint.h"
#include "Palette.h"

namespace valdmoor::skin {

namespace {

using namespace palette;

constexpr int kFileW = 661, kFileH = 18;
constexpr int kTotalW = 428, kTotalH = 8;

// The groove both file-bar pictures share, so the filled part lines up with the empty one.
void PaintGroove(QPainter& p) {
    // Covers the whole canvas, corners included, because the result is stored without alpha.
    p.fillRect(0, 0, kFileW, kFileH, kInk1);
    // Antialiasing stays on after this function returns, and RenderFileBar relies on it for its
    // rounded fill.
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    // The half-pixel offsets centre the 1-pixel outline on whole pixels: the left edge at 1.5
    // covers column 1 exactly.
    track.addRoundedRect(QRectF(1.5, 2.5, kFileW - 3, kFileH - 5), 4, 4);
    p.setPen(QPen(kBronzeDark, 1));
    QLinearGradient well(0, 2, 0, kFileH - 2);
    well.setColorAt(0, kInk0);
    well.setColorAt(1, QColor(26, 22, 32));
    p.setBrush(well);
    p.drawPath(track);
}

}  // namespace

QImage RenderFileBarBackground() {
    QImage canvas = NewCanvas(kFileW, kFileH);
    QPainter p(&canvas);
    PaintGroove(p);
    p.end();
    return Finish(canvas, false);
}

QImage RenderFileBar() {
    QImage canvas = NewCanvas(kFileW, kFileH);
    QPainter p(&canvas);
    PaintGroove(p);
    QPainterPath fill;
    // One pixel inside the track on each side, so the groove's bronze outline stays visible around
    // the metal.
    fill.addRoundedRect(QRectF(2.5, 3.5, kFileW - 5, kFileH - 7), 3, 3);
    QLinearGradient metal(0, 3, 0, kFileH - 3);
    metal.setColorAt(0, kGoldLight);
    metal.setColorAt(0.5, kGold);
    metal.setColorAt(1, QColor(150, 86, 36));
    p.setPen(Qt::NoPen);
    p.fillPath(fill, metal);
    // Ember heat deepens along the bar, towards the side that fills last.
    QLinearGradient heat(0, 0, kFileW, 0);
    // Both stops share one colour and differ only in alpha, so the metal shows unchanged at the
    // left and is tinted most at the right.
    heat.setColorAt(0, QColor(178, 78, 38, 0));
    heat.setColorAt(1, QColor(178, 78, 38, 120));
    p.fillPath(fill, heat);
    p.setPen(QPen(QColor(255, 246, 220, 120), 1));
    p.drawLine(QPointF(6, 4.5), QPointF(kFileW - 6, 4.5));
    p.end();
    return Finish(canvas, false);
}

QImage RenderFileBarPeak() {
    QImage canvas = NewCanvas(15, kFileH);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(7.5, 9);
    // The glow fades out 7.5 pixels from the centre, so the taller ellipse adds no visible edge
    // above or below.
    QRadialGradient glow(c, 7.5);
    glow.setColorAt(0, QColor(255, 244, 214, 255));
    glow.setColorAt(0.35, QColor(246, 196, 110, 200));
    glow.setColorAt(1, QColor(232, 142, 62, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 7.5, 9);
    // A thin upright spark through the glow marks the edge exactly.
    QLinearGradient spark(0, 0, 0, kFileH);
    spark.setColorAt(0, QColor(255, 244, 214, 0));
    spark.setColorAt(0.5, QColor(255, 244, 214, 230));
    spark.setColorAt(1, QColor(255, 244, 214, 0));
    p.fillRect(QRectF(6.75, 0, 1.5, kFileH), spark);
    p.end();
    return Finish(canvas, true);
}

// The channel engraved into the parchment status plate, which both total-bar pictures share:
// a shaded upper edge and a lit lower one, so that the fill sits inside it.
void PaintChannel(QPainter& p) {
    p.fillRect(0, 0, kTotalW, kTotalH, QColor(98, 84, 62));
    p.fillRect(0, 0, kTotalW, 1, QColor(112, 96, 72));
    p.fillRect(0, kTotalH - 1, kTotalW, 1, QColor(176, 160, 126));
}

QImage RenderTotalBarBackground() {
    QImage canvas = NewCanvas(kTotalW, kTotalH);
    QPainter p(&canvas);
    PaintChannel(p);
    p.fillRect(1, 1, kTotalW - 2, 1, QColor(84, 70, 52));  // the channel's own shadow
    p.end();
    return Finish(canvas, false);
}

QImage RenderTotalBar() {
    QImage canvas = NewCanvas(kTotalW, kTotalH);
    QPainter p(&canvas);
    PaintChannel(p);
    const QRect inside(1, 1, kTotalW - 2, kTotalH - 2);
    QLinearGradient ember(0, 0, kTotalW, 0);
    ember.setColorAt(0, QColor(150, 56, 26));
    ember.setColorAt(1, kEmber);
    p.fillRect(inside, ember);
    p.fillRect(inside.left(), inside.top(), inside.width(), 1, QColor(236, 150, 84));
    p.fillRect(inside.left(), inside.bottom(), inside.width(), 1, QColor(104, 36, 18));
    p.end();
    return Finish(canvas, false);
}

}  // namespace valdmoor::skin
