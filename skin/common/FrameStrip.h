#pragma once

#include <QImage>
#include <QList>

// Animated button faces travel as one vertical strip: slice 0 is frame 0 as it is (colour and
// alpha); every later slice holds the XOR of the colour bytes of frame k and frame k-1, and all
// frames take the alpha of slice 0. Runs on any thread; pure functions on images.

namespace valdmoor::skin {

// Packs frames of one size into a strip. The frames' own alpha is replaced by frame 0's, since
// the strip cannot carry any other. Later slices are written opaque: their alpha is ignored by
// the reader, and opaque pixels keep their colour bytes through any premultiplying decoder.
QImage EncodeFrameStrip(const QList<QImage>& frames);

// Cuts a strip of `count` slices back into frames (Format_ARGB32). An empty list when the
// strip's height is not a multiple of `count`.
QList<QImage> DecodeFrameStrip(const QImage& strip, int count);

}  // namespace valdmoor::skin
