/*
 * Produces a backdrop picture and the window shape that belongs to it. BackdropOnScreen chooses
 * the pair, and both halves of a pair are cut at the same alpha, so the shape covers just the
 * pixels the picture still shows. The helpers first bring their input to 32-bit non-premultiplied
 * ARGB, which is what makes the QRgb row casts and the alpha tests valid for other formats.
 */
#include "launcher/BackdropPicture.h"

#include <vector>

namespace valdmoor {

namespace {

// MulDiv(c, a, 255): the product rounded to the nearest integer.
inline int Scaled(int c, int a) {
    // Adding 127 turns the truncating division into rounding: c = 100, a = 129 gives 13027 / 255 =
    // 51, where 12900 / 255 would give 50.
    return (c * a + 127) / 255;
}

QImage AsRgba(const QImage& picture) {
    return picture.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

QImage PremultipliedPicture(const QImage& picture) {
    const QImage source = AsRgba(picture);
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int a = qAlpha(in[x]);
            row[x] =
                qRgba(Scaled(qRed(in[x]), a), Scaled(qGreen(in[x]), a), Scaled(qBlue(in[x]), a), a);
        }
    }
    return out;
}

QImage HardEdgePicture(const QImage& picture) {
    // This may still share the caller's pixels; the non-const scanLine below detaches it before
    // anything is written.
    QImage out = AsRgba(picture);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] = qAlpha(row[x]) >= kHardEdgeAlpha ? (row[x] | 0xff000000u) : 0u;
    }
    return out;
}

QRegion AlphaRegion(const QImage& picture, int minimumAlpha) {
    const QImage source = AsRgba(picture);
    // One rectangle per maximal run of a row: rows are bands of height 1 with disjoint, sorted,
    // non-touching runs, which is the order setRects takes without merging work.
    std::vector<QRect> runs;
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        int x = 0;
        while (x < source.width()) {
            while (x < source.width() && qAlpha(row[x]) < minimumAlpha) ++x;
            const int start = x;
            while (x < source.width() && qAlpha(row[x]) >= minimumAlpha) ++x;
            // A row that ends below the minimum leaves start at the width, so no empty rectangle
            // is added.
            if (x > start) runs.emplace_back(start, y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));
    return region;
}

ScreenPicture BackdropOnScreen(const QImage& picture, bool composited) {
    if (composited) return {PremultipliedPicture(picture), AlphaRegion(picture, 1)};
    return {HardEdgePicture(picture), AlphaRegion(picture, kHardEdgeAlpha)};
}

}  // namespace valdmoor
