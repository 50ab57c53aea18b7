#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "Face.h"
#include "Paint.h"

// The still buttons of the top bar and the hidden side buttons, each face at the form's size.

namespace valdmoor::skin {

enum class LinkIcon { Globe, Person, Chat, Coin };
enum class Segment { First, Middle, Last };

// One segment of the Website / Account / Discord / Shop strip (28 high). The strip's outer
// ends are rounded; the inner joins carry a divider.
QImage RenderLinkButton(const SkinFonts& fonts, const QString& label, LinkIcon icon, QSize size,
                        Segment segment, Face face);

// MinBtn and CloseBtn, 28 x 28, round.
QImage RenderWindowButton(bool close, Face face);

enum class Badge { Forum, Facebook };

// ForumBtn and FbBtn, 47 x 33.
QImage RenderBadgeButton(const SkinFonts& fonts, Badge badge, Face face);

enum class Flag { English, Arabic };

// engBtn and secondlangBtn, 19 x 12.
QImage RenderFlagButton(const SkinFonts& fonts, Flag flag, Face face);

}  // namespace valdmoor::skin
