/*
 * SetCaption works out the direction anew on each call, so a label given another caption keeps no
 * earlier direction.
 */
#include "controls/TLabel.h"

namespace valdmoor {

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TLabel::SetCaption(const QString& caption) {
    setLayoutDirection(caption.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setText(caption);
}

}  // namespace valdmoor
