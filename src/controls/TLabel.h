#pragma once
// A text label of the window: one line of plain text (never markup: captions carry paths and
// server texts), clipped to the label's rectangle, no background of its own. The paragraph
// direction follows the caption's first strong character, so an Arabic caption reads
// right-to-left and sits at the label's leading (right) edge, with a path inside it in place.
// UI thread only.

#include <QLabel>

namespace valdmoor {

class TLabel : public QLabel {
    Q_OBJECT

  public:
    explicit TLabel(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
};

}  // namespace valdmoor
