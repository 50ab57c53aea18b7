#include "launcher/TransparentColour.h"

#include <QPainter>

namespace valdmoor {

TTransparentColourEffect::TTransparentColourEffect(QRgb colour, QObject* parent)
    : QGraphicsEffect(parent), FColour(colour) {}

QImage TTransparentColourEffect::KeyedOut(const QImage& image, QRgb colour) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb key = colour & RGB_MASK;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (qAlpha(row[x]) != 0 && (qUnpremultiply(row[x]) & RGB_MASK) == key) row[x] = 0;
    }
    return out;
}

// The control is drawn alone into a picture (device pixels), keyed, and that picture is drawn
// where the control would have drawn itself.
void TTransparentColourEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, NoPad);
    if (source.isNull()) return;
    QImage keyed = KeyedOut(source.toImage(), FColour);
    keyed.setDevicePixelRatio(source.devicePixelRatio());
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, keyed);
    painter->restore();
}

}  // namespace valdmoor
