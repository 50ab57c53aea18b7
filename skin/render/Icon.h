#pragma once

#include <QImage>
#include <QString>

namespace valdmoor::skin {

// The launcher's icon: the crest on a transparent square of size x size pixels, for desktop
// shortcuts. Not part of the image pack.
QImage RenderIcon(const QString& crestSvg, int size);

}  // namespace valdmoor::skin
