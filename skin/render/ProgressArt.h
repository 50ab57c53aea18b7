#pragma once

#include <QImage>

// Pictures of the two progress bars. Background and bar of a bar have its size and no alpha
// (the bar copies its pixels without blending); the peak rides the fill's edge with alpha.

namespace valdmoor::skin {

QImage RenderFileBarBackground();   // 661 x 18
QImage RenderFileBar();             // 661 x 18
QImage RenderFileBarPeak();         // 15 x 18
QImage RenderTotalBarBackground();  // 428 x 8
QImage RenderTotalBar();            // 428 x 8

}  // namespace valdmoor::skin
