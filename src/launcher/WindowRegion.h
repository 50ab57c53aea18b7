#pragma once
// The control window's shape and drag areas, computed once from its controls. Main thread.

#include <QImage>
#include <QRegion>
#include <vector>

class QWidget;

namespace valdmoor {

// The window region: Panel1's rectangle (hidden, but the web panel will lie there), then, for
// each control in the form's control order that is not hidden and is not the background picture,
// the union with its rectangle, followed for an image button whose shown picture is a PNG with an
// alpha channel by an XOR with each of its fully transparent pixels. Where controls overlap, the
// later one in the form decides.
QRegion ControlWindowRegion(const QWidget& panel, const std::vector<QWidget*>& controls,
                            const QWidget* background);

// The drag mask: the window's size, 8 bits a pixel, black except white rectangles over the
// controls that are not hidden, have a non-zero Tag and are not image buttons.
QImage DragMask(QSize windowSize, const std::vector<QWidget*>& controls);

// True when the mask marks point (window coordinates) as a drag area.
bool IsDragArea(const QImage& mask, QPoint point);

}  // namespace valdmoor
