#pragma once

#include <QImage>
#include <QList>

#include "Face.h"
#include "Paint.h"

// The three main buttons of the bottom bar, per language.

namespace valdmoor::skin {

// FullCheckBtn, 150 x 47, still.
QImage RenderFullCheckButton(const SkinFonts& fonts, Language language, Face face);

enum class StartKind { Primary, EnglishClient };  // StartBtn, StartBtn2

// The frames of a start button's face, 200 x 47 each: `frames` frames of one loop for the
// enabled faces (all with the same alpha), a single frame for Disabled.
QList<QImage> RenderStartButton(const SkinFonts& fonts, Language language, StartKind kind,
                                Face face, int frames);

}  // namespace valdmoor::skin
