/*
 * Packs equally sized button frames into one tall image and unpacks them again. Both directions
 * use XorColour, because XOR with the same value twice gives back the original. Decoding must run
 * from slice 0 upwards, since each later frame is built on the one before it.
 */
#include "FrameStrip.h"

#include <QRgb>

namespace valdmoor::skin {

namespace {

// Red 200 after red 180 is stored as 124, and 124 ^ 180 gives 200 again.
QRgb XorColour(QRgb a, QRgb b, int alpha) {
    return qRgba(qRed(a) ^ qRed(b), qGreen(a) ^ qGreen(b), qBlue(a) ^ qBlue(b), alpha);
}

}  // namespace

QImage EncodeFrameStrip(const QList<QImage>& frames) {
    if (frames.isEmpty()) return {};
    const int w = frames.front().width();
    const int h = frames.front().height();
    const QImage first = frames.front().convertToFormat(QImage::Format_ARGB32);
    QImage strip(w, h * int(frames.size()), QImage::Format_ARGB32);
    QImage previous = first;
    for (int k = 0; k < frames.size(); ++k) {
        QImage frame = frames[k].convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            const QRgb* alphaRow = reinterpret_cast<const QRgb*>(first.constScanLine(y));
            QRgb* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
            const QRgb* prev = reinterpret_cast<const QRgb*>(previous.constScanLine(y));
            QRgb* out = reinterpret_cast<QRgb*>(strip.scanLine(k * h + y));
            for (int x = 0; x < w; ++x) {
                row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(alphaRow[x]));
                out[x] = k == 0 ? row[x] : XorColour(row[x], prev[x], 255);
            }
        }
        // Keeps the full colours of this frame, not its difference, as the base for the next
        // slice.
        previous = frame;
    }
    return strip;
}

QList<QImage> DecodeFrameStrip(const QImage& strip, int count) {
    QList<QImage> frames;
    // The count is tested first, so the remainder never divides by zero.
    if (count <= 0 || strip.height() % count != 0) return frames;
    const QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    const int w = source.width();
    const int h = source.height() / count;
    QImage frame = source.copy(0, 0, w, h);
    frames.append(frame);
    for (int k = 1; k < count; ++k) {
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
            const QRgb* slice = reinterpret_cast<const QRgb*>(source.constScanLine(k * h + y));
            for (int x = 0; x < w; ++x) row[x] = XorColour(row[x], slice[x], qAlpha(row[x]));
        }
        // The working frame is overwritten in the next round, so the list gets its own copy.
        frames.append(frame.copy());
    }
    return frames;
}

}  // namespace valdmoor::skin
