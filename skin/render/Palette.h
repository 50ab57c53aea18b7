#pragma once

#include <QColor>

#include "skin/SkinIds.h"

// The skin's colours in one place: night-purple slate for the frame, burnished bronze and gold
// for edges and the primary action, parchment behind the status texts (which the launcher draws
// in kStatusInk) and for light labels (kLabel, the launcher's own label colour).

namespace valdmoor::skin::palette {

inline const QColor kInk0{12, 10, 16};  // deepest shade, outer line
inline const QColor kInk1{22, 19, 28};  // panel bottom
inline const QColor kInk2{33, 28, 41};  // panel top, button body
inline const QColor kInk3{48, 41, 58};  // raised surfaces
inline const QColor kInk4{66, 57, 78};  // hover surfaces
inline const QColor kBronzeDark{74, 58, 34};
inline const QColor kBronze{140, 112, 64};
inline const QColor kGold{201, 166, 96};
inline const QColor kGoldLight{236, 214, 152};
inline const QColor kEmber{178, 78, 38};
inline const QColor kEmberLight{232, 142, 62};
inline const QColor kParchment{222, 210, 180};
inline const QColor kParchmentDark{184, 166, 128};
inline const QColor kLabel{204, 195, 168};
inline const QColor kStatusInk{74, 70, 82};
inline const QColor kDisabledLabel{112, 104, 112};
inline const QColor kMist{92, 104, 128};
inline const QColor kSkyTop = QColor::fromRgb(kNewsPanelRgb);
inline const QColor kSkyLow{58, 50, 76};

inline QColor WithAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

}  // namespace valdmoor::skin::palette
