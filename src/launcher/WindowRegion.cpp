#include "launcher/WindowRegion.h"

#include <QPainter>
#include <QWidget>

#include "controls/TImgBtn.h"
#include "launcher/BackdropPicture.h"
#include "launcher/ComponentTag.h"

namespace valdmoor {

namespace {

bool Shown(const QWidget* control) {
    return !control->isHidden();
}

// The fully transparent pixels of a button's shown picture, at the button's place, when that
// picture is a PNG with an alpha channel; empty otherwise.
QRegion TransparentPixels(TImgBtn& button) {
    TPicture* picture = button.Picture();
    if (!picture->IsPng() || !picture->Graphic().hasAlphaChannel()) return {};
    const QImage& image = picture->Graphic();
    const QRegion opaque = AlphaRegion(image, 1);
    return (QRegion(image.rect()) - opaque).translated(button.pos());
}

}  // namespace

QRegion ControlWindowRegion(const QWidget& panel, const std::vector<QWidget*>& controls,
                            const QWidget* background) {
    QRegion region;
    region += panel.geometry();
    for (QWidget* control : controls) {
        if (control == background || !Shown(control)) continue;
        region += control->geometry();
        // The pixels of one picture are disjoint, so XOR with each in turn is XOR with their
        // union.
        if (auto* button = qobject_cast<TImgBtn*>(control)) region ^= TransparentPixels(*button);
    }
    return region;
}

QImage DragMask(QSize windowSize, const std::vector<QWidget*>& controls) {
    QImage mask(windowSize, QImage::Format_Grayscale8);
    mask.fill(Qt::black);
    QPainter painter(&mask);
    for (const QWidget* control : controls) {
        if (!Shown(control) || Tag(control) == 0 || qobject_cast<const TImgBtn*>(control)) continue;
        painter.fillRect(control->geometry(), Qt::white);
    }
    return mask;
}

bool IsDragArea(const QImage& mask, QPoint point) {
    if (!mask.valid(point)) return false;
    return mask.constScanLine(point.y())[point.x()] != 0;
}

}  // namespace valdmoor
