/*
 * Holds one picture and paints it unscaled, resizing the widget to it on request.
 */
#include "controls/TImage.h"

#include <QPainter>

namespace valdmoor {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetAutoSize(bool v) {
    FAutoSize = v;
    Fit();
}

void TImage::SetPicture(const QImage& picture) {
    FPicture = picture;
    Fit();
    // Needed even after Fit, since a resize to the same size repaints nothing.
    update();
}

void TImage::Fit() {
    if (FAutoSize && !FPicture.isNull()) resize(FPicture.size());
}

void TImage::paintEvent(QPaintEvent*) {
    if (FPicture.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, FPicture);
}

}  // namespace valdmoor
