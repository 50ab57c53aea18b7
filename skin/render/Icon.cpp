/*
 * Draws the crest, centred on a transparent square, at the largest size that fits within 92
 * percent of the side.
 */
#include "Icon.h"

#include <QPainter>
#include <QSvgRenderer>

namespace valdmoor::skin {

QImage RenderIcon(const QString& crestSvg, int size) {
    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QSvgRenderer renderer(crestSvg);
    // The crest keeps its proportions, centred, with a small margin.
    QSizeF crest = renderer.defaultSize();
    // At size 100, a crest twice as high as wide becomes 46 x 92 and starts at (27, 4).
    crest.scale(size * 0.92, size * 0.92, Qt::KeepAspectRatio);
    const QRectF where((size - crest.width()) / 2, (size - crest.height()) / 2, crest.width(),
                       crest.height());
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, where);
    return icon;
}

}  // namespace valdmoor::skin
