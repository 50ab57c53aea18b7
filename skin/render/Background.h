#pragma once

#include <QImage>
#include <QString>

#include "Paint.h"

namespace valdmoor::skin {

// The window background (1092 x 704, RGBA): a framed night panel with soft shadowed edges that
// fade to alpha 0, shaped around the form's fixed control positions.
QImage RenderBackground(const SkinFonts& fonts, const QString& crestSvg);

}  // namespace valdmoor::skin
