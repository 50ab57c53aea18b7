#pragma once
// The backdrop window's picture (the image pack's picture -1) in the two forms a screen can show:
// premultiplied per-pixel alpha for a composited desktop, and a hard edge (only its opaque
// pixels) where per-pixel alpha would show as black. Pure functions; any thread.

#include <QImage>
#include <QRegion>

namespace valdmoor {

// Premultiplied BGRA of picture: each colour byte C becomes C * a / 255 taken to the nearest
// integer, alpha stays a. Pictures of any format are read as 8-bit RGBA first.
QImage PremultipliedPicture(const QImage& picture);

// The alpha from which a pixel shows on a screen without a compositing manager: only the opaque
// body of the picture. Its soft edge and its shadow are dark and translucent; cut anywhere
// inside them they would leave a dark, ragged fringe around the body.
inline constexpr int kHardEdgeAlpha = 255;

// picture with every pixel of alpha kHardEdgeAlpha kept (opaque) and every other one made fully
// transparent.
QImage HardEdgePicture(const QImage& picture);

// The pixels of picture whose alpha is at least minimumAlpha, as a region in its coordinates.
QRegion AlphaRegion(const QImage& picture, int minimumAlpha);

// The picture as one screen shows it and the window shape that goes with it: where a
// compositing manager runs, every pixel that is not fully transparent, blended; where none runs,
// the hard edge. Outside the shape presses fall through to what is behind.
struct ScreenPicture {
    QImage picture;
    QRegion shape;
};
ScreenPicture BackdropOnScreen(const QImage& picture, bool composited);

}  // namespace valdmoor
