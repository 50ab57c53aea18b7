#pragma once
// Pictures of what the X server shows: part of the root window read with GetImage (ZPixmap),
// which under a compositor is what the compositor painted, converted to QImage::Format_RGB32.

#include <QImage>

#include "XConnection.h"

namespace valdmoor::test {

// The rectangle of the root window at (x, y). Throws std::runtime_error when the rectangle is
// not inside the screen or the screen's pixel format is not one of 16, 24 or 32 bits per pixel.
QImage GrabRoot(XConnection& x, int left, int top, int width, int height);

}  // namespace valdmoor::test
