#pragma once
// A picture that announces every change of its content: the faces of an image button and the
// picture a button shows. Its graphic is a decoded image that either came from a PNG (the image
// pack's pictures, frames cut from them) or from something else. UI thread only.

#include <QImage>
#include <QObject>

namespace valdmoor {

class TPicture : public QObject {
    Q_OBJECT

public:
    explicit TPicture(QObject* parent = nullptr) : QObject(parent) {}

    // Replaces the graphic (a copy of image) and announces the change.
    void Assign(const QImage& image, bool isPng = true);
    void Assign(const TPicture& other) { Assign(other.FGraphic, other.FIsPng); }
    void Clear() { Assign(QImage(), false); }

    const QImage& Graphic() const { return FGraphic; }
    // True when there is a graphic and it is a PNG image.
    bool IsPng() const { return FIsPng && !FGraphic.isNull(); }
    bool Empty() const { return FGraphic.isNull(); }
    int Width() const { return FGraphic.width(); }
    int Height() const { return FGraphic.height(); }

signals:
    void Changed(valdmoor::TPicture* sender);

private:
    QImage FGraphic;
    bool FIsPng = false;
};

}  // namespace valdmoor
