/*
 * Stores the graphic and its flag before emitting Changed, so directly connected slots read the
 * new pair.
 */
#include "controls/TPicture.h"

namespace valdmoor {

void TPicture::Assign(const QImage& image, bool isPng) {
    FGraphic = image;
    FIsPng = isPng;
    emit Changed(this);
}

}  // namespace valdmoor
