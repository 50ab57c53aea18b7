#pragma once
// The backdrop window's picture (the image pack's picture -1) in the two forms a screen can show:
// premultiplied per-pixel alpha for a composited desktop, and a hard edge (alpha cut at one half)
// where per-pixel alpha would show as black. Pure functions; any thread.

#include <QImage>
#include <QRegion>

namespace valdmoor {

// Premultiplied BGRA of picture: each colour byte C becomes C * a / 255 taken to the nearest
// integer, alpha stays a. Pictures of any format are read as 8-bit RGBA first.
QImage PremultipliedPicture(const QImage& picture);

// picture with every pixel of alpha 128 or more made opaque (its own colour) and every other one
// fully transparent.
QImage HardEdgePicture(const QImage& picture);

// The pixels of picture whose alpha is at least minimumAlpha, as a region in its coordinates.
QRegion AlphaRegion(const QImage& picture, int minimumAlpha);

}  // namespace valdmoor
