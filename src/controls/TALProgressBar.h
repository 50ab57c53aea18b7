#pragma once
// A progress bar drawn from pictures: the background, the part of the bar picture that the fill
// covers (copied pixel for pixel at the control's coordinates), a peak marker on the fill's
// leading edge and a decoration on top. It fills in one of four directions and counts in signed
// 64-bit values; Min, Max and Position may stand in any relation. Every writer composes the
// layers into the off-screen buffer and repaints before it returns. UI thread only.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace valdmoor {

// A fixed underlying type: a stored value outside the four names is valid and fills upwards.
enum TProgressDirection : std::int32_t {
    pdLeftToRight = 0,
    pdRightToLeft = 1,
    pdBottomToTop = 2,
    pdTopToBottom = 3
};

class TALProgressBar : public QWidget {
    Q_OBJECT

  public:
    explicit TALProgressBar(QWidget* parent = nullptr);

    TProgressDirection Direction() const { return FDirection; }
    const QImage& Background() const { return FBackground; }
    const QImage& Bar() const { return FBar; }
    const QImage& Decoration() const { return FDecoration; }
    const QImage& Peak() const { return FPeak; }
    std::int32_t DecorationOffsetX() const { return FDecorationOffsetX; }
    std::int32_t DecorationOffsetY() const { return FDecorationOffsetY; }
    std::int32_t PeakOffsetX() const { return FPeakOffsetX; }
    std::int32_t PeakOffsetY() const { return FPeakOffsetY; }
    std::int64_t Min() const { return FMin; }
    std::int64_t Max() const { return FMax; }
    std::int64_t Position() const { return FPosition; }

    // The background's transparency is dropped and the control takes its size.
    void SetBackground(const QImage& v);
    // The bar's transparency is dropped.
    void SetBar(const QImage& v);
    void SetDecoration(const QImage& v);
    void SetPeak(const QImage& v);
    void SetDecorX(std::int32_t v);
    void SetDecorY(std::int32_t v);
    void SetPeakX(std::int32_t v);
    void SetPeakY(std::int32_t v);
    void SetMin(std::int64_t v);
    void SetMax(std::int64_t v);
    void SetPosition(std::int64_t v);
    void SetProgressDirection(TProgressDirection v);

    // A bar for work of unknown length: a part of the bar picture, a quarter of the control's
    // length, moves along it on a timer (in place of the fill) until SetBusy(false).
    void SetBusy(bool busy);
    bool Busy() const { return FBusyTimer != nullptr; }
    // Moves a busy bar on by one step (the timer's tick).
    void BusyStep();

    // Composes the control into the buffer and puts it on screen now.
    void Paint();
    // The composed picture: 24-bit colour, no alpha, the control's size.
    const QImage& Buffer() const { return FBuffer; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QImage FBar, FBackground, FPeak, FDecoration;
    QImage FBuffer;
    std::int32_t FPeakOffsetX = 0, FPeakOffsetY = 0;
    std::int32_t FDecorationOffsetX = 0, FDecorationOffsetY = 0;
    std::int64_t FPosition = 0, FMin = 0, FMax = 100;
    TProgressDirection FDirection = pdLeftToRight;
    class QTimer* FBusyTimer = nullptr;  // a child of the control while busy
    int FBusyOffset = 0;

    void DrawBusy(class QPainter& painter);

    void Compose();
    void SizeBuffer();
    void DrawFill(class QPainter& painter);
};

}  // namespace valdmoor
