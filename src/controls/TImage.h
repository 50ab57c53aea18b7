#pragma once
// A picture control: shows one decoded picture at its top-left corner, with its alpha, over
// whatever lies beneath. With AutoSize on it takes the picture's size once it has one. UI thread
// only.

#include <QImage>
#include <QWidget>

namespace valdmoor {

class TImage : public QWidget {
    Q_OBJECT

  public:
    explicit TImage(QWidget* parent = nullptr);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    const QImage& Picture() const { return FPicture; }
    void SetPicture(const QImage& picture);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage FPicture;
    bool FAutoSize = false;

    void Fit();
};

}  // namespace valdmoor
