#pragma once
// A form's transparent colour, applied to one of its controls: what the control paints in that
// colour (whatever its alpha) is left out, so what lies beneath the control shows there. Set on
// every control of a form, it makes the colour see-through in the form as a whole, inside
// pictures and texts too. UI thread only, as any widget effect.

#include <QGraphicsEffect>

namespace valdmoor {

class TTransparentColourEffect : public QGraphicsEffect {
    Q_OBJECT

  public:
    TTransparentColourEffect(QRgb colour, QObject* parent);

    // image (any format) with every pixel of the colour's red, green and blue made fully
    // transparent; returned premultiplied.
    static QImage KeyedOut(const QImage& image, QRgb colour);

  protected:
    void draw(QPainter* painter) override;

  private:
    QRgb FColour;
};

}  // namespace valdmoor
