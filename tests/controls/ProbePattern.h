#pragma once
// The picture inside the pack that the probe program carries: small, with varying alpha.

#include <QImage>

namespace valdmoor {

inline QImage ProbePattern() {
    QImage image(8, 6, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 30, y * 40, 200, 255 - x * 20 - y));
    return image;
}

}  // namespace valdmoor
