/*
 * Composes a picture-based progress bar into an off-screen buffer and shows that buffer on the
 * widget. The setters store a value and call Paint, which has Compose rebuild the buffer and then
 * repaints at once; paintEvent only copies the finished buffer. Compose layers the background,
 * then either the moving busy part or the fill with its peak, then the decoration, so later layers
 * cover earlier ones. The busy timer feeds the same path through BusyStep.
 */
#include "controls/TALProgressBar.h"

#include <QPainter>
#include <algorithm>

namespace valdmoor {

namespace {

// The colour samples as stored, with the alpha channel (or transparent palette entries) gone.
QImage WithoutTransparency(const QImage& image) {
    if (image.isNull()) return {};
    // One non-premultiplied 32-bit value per pixel lets the loop restore the stored colour instead
    // of blending it: 0x00ff0000 becomes 0xffff0000.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage opaque(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < source.width(); ++x) out[x] = in[x] | 0xff000000u;
    }
    return opaque;
}

// ((position - min) * extent) / (max - min), truncated toward zero, then at most extent. The
// arithmetic is wider than the operands, so no combination of 64-bit values can overflow.
int FillLength(std::int64_t position, std::int64_t min, std::int64_t max, int extent) {
    // Compose calls DrawFill only when max > min and position > min, so the divisor is positive
    // and the result never negative. With 0..100 and extent 200, position 50 gives 100, and
    // position 150 gives 300, cut to 200 before the narrowing to int.
    const __int128 filled = (__int128(position) - min) * extent / (__int128(max) - min);
    return int(std::min<__int128>(filled, extent));
}

// Values outside the enum count as vertical, which agrees with the default case in DrawFill.
bool IsHorizontal(TProgressDirection d) {
    return d == pdLeftToRight || d == pdRightToLeft;
}

}  // namespace

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent) {
    resize(200, 20);
    // Qt holds back the resize event of a hidden widget, so the buffer is filled here rather than
    // left to resizeEvent.
    Compose();
}

void TALProgressBar::SetBackground(const QImage& v) {
    FBackground = WithoutTransparency(v);
    resize(FBackground.width(), FBackground.height());
    Paint();
}

void TALProgressBar::SetBar(const QImage& v) {
    FBar = WithoutTransparency(v);
    Paint();
}

void TALProgressBar::SetDecoration(const QImage& v) {
    FDecoration = v;
    Paint();
}

void TALProgressBar::SetPeak(const QImage& v) {
    FPeak = v;
    Paint();
}

void TALProgressBar::SetDecorX(std::int32_t v) {
    FDecorationOffsetX = v;
    Paint();
}

void TALProgressBar::SetDecorY(std::int32_t v) {
    FDecorationOffsetY = v;
    Paint();
}

void TALProgressBar::SetPeakX(std::int32_t v) {
    FPeakOffsetX = v;
    Paint();
}

void TALProgressBar::SetPeakY(std::int32_t v) {
    FPeakOffsetY = v;
    Paint();
}

// The limits are set one at a time, so Max may briefly not exceed Min; Compose then leaves the
// fill out.
void TALProgressBar::SetMin(std::int64_t v) {
    FMin = v;
    Paint();
}

void TALProgressBar::SetMax(std::int64_t v) {
    FMax = v;
    Paint();
}

void TALProgressBar::SetPosition(std::int64_t v) {
    FPosition = v;
    Paint();
}

void TALProgressBar::SetProgressDirection(TProgressDirection v) {
    FDirection = v;
    Paint();
}

namespace {
constexpr int kBusyStepMs = 40;
constexpr int kBusyStepPixels = 6;
}  // namespace

void TALProgressBar::SetBusy(bool busy) {
    // A repeated SetBusy(true) would otherwise create a second timer and send the moving part back
    // to its start.
    if (busy == Busy()) return;
    if (busy) {
        FBusyOffset = 0;
        FBusyTimer = new QTimer(this);
        connect(FBusyTimer, &QTimer::timeout, this, &TALProgressBar::BusyStep);
        FBusyTimer->start(kBusyStepMs);
    } else {
        delete FBusyTimer;
        // Busy() reads this pointer, so clearing it before Paint brings the normal fill back.
        FBusyTimer = nullptr;
    }
    Paint();
}

void TALProgressBar::BusyStep() {
    FBusyOffset += kBusyStepPixels;
    Paint();
}

// The moving part enters at the start edge and leaves at the far one, then comes round again.
void TALProgressBar::DrawBusy(QPainter& painter) {
    const bool horizontal = IsHorizontal(FDirection);
    const int extent = horizontal ? width() : height();
    // At least one pixel, so the part stays visible on controls shorter than four pixels.
    const int part = std::max(extent / 4, 1);
    // Runs from -part to extent - 1. With extent 200 and part 50, offset 0 gives -50, just
    // outside; 246 gives 196; 252 wraps to -48.
    const int at = FBusyOffset % (extent + part) - part;
    const QRect moving = horizontal ? QRect(at, 0, part, height()) : QRect(0, at, width(), part);
    const QRect copied = moving & FBar.rect() & QRect(0, 0, width(), height());
    if (copied.isEmpty()) return;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(copied.topLeft(), FBar, copied);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TALProgressBar::Paint() {
    Compose();
    repaint();
}

void TALProgressBar::SizeBuffer() {
    const QSize size(width(), height());
    if (FBuffer.size() == size) return;
    // Resizing keeps what the old buffer held where the two overlap, as a bitmap does.
    QImage resized(size, QImage::Format_RGB32);
    resized.fill(Qt::black);
    // The inner block ends the painter before the image is moved into FBuffer.
    if (!FBuffer.isNull() && !resized.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, FBuffer);
    }
    FBuffer = std::move(resized);
}

void TALProgressBar::Compose() {
    SizeBuffer();
    // A control with no width or height has a null buffer, which cannot be painted on.
    if (FBuffer.isNull()) return;
    QPainter painter(&FBuffer);
    if (!FBackground.isNull()) painter.drawImage(0, 0, FBackground);
    if (Busy())
        DrawBusy(painter);
    else if (FPosition > FMin && FMax > FMin)
        DrawFill(painter);
    if (!FDecoration.isNull())
        painter.drawImage(QRect(FDecorationOffsetX, FDecorationOffsetY, FDecoration.width(),
                                FDecoration.height()),
                          FDecoration);
}

void TALProgressBar::DrawFill(QPainter& painter) {
    const int w = width();
    const int h = height();
    const int f = FillLength(FPosition, FMin, FMax, IsHorizontal(FDirection) ? w : h);
    QRect fill;  // as (left, top, right, bottom), right and bottom exclusive
    switch (FDirection) {
        case pdLeftToRight:
            fill = QRect(0, 0, f, h);
            break;
        case pdRightToLeft:
            // With w = 200 and f = 50 this shows the bar picture's columns 150 to 199, not its
            // first 50.
            fill = QRect(w - f, 0, f, h);
            break;
        case pdTopToBottom:
            fill = QRect(0, 0, w, f);
            break;
        default:
            fill = QRect(0, h - f, w, f);
            break;
    }
    // The bar is read at the control's coordinates; where it does not reach, the background
    // stays.
    const QRect copied = fill & FBar.rect();
    if (!copied.isEmpty()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(copied.topLeft(), FBar, copied);
        // The peak and the decoration keep their alpha, so blending must be back on before they
        // are drawn.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    if (FPeak.isNull() || !(FMin < FPosition && FPosition < FMax)) return;
    const int pw = FPeak.width();
    const int ph = FPeak.height();
    QRect peak;
    if (IsHorizontal(FDirection)) {
        const int x = FDirection == pdLeftToRight ? f : w - f;
        // setCoords takes an inclusive right and bottom, hence the - 1. With x = 100 and no
        // offset, a peak 10 wide spans 95 to 104.
        peak.setCoords(x - pw / 2 + FPeakOffsetX, (h - ph) / 2 + FPeakOffsetY,
                       x + pw / 2 + FPeakOffsetX - 1, (h + ph) / 2 + FPeakOffsetY - 1);
    } else {
        const int y = FDirection == pdTopToBottom ? f : h - f;
        peak.setCoords((w - pw) / 2 + FPeakOffsetX, y - ph / 2 + FPeakOffsetY,
                       (w + pw) / 2 + FPeakOffsetX - 1, y + ph / 2 + FPeakOffsetY - 1);
    }
    // Scaled into the rectangle like the original: an odd-sized peak is drawn one pixel smaller.
    if (!peak.isEmpty()) painter.drawImage(peak, FPeak);
}

void TALProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, FBuffer);
}

void TALProgressBar::resizeEvent(QResizeEvent*) {
    // Qt sends a paint event after a resize, so composing is enough here.
    Compose();
}

}  // namespace valdmoor
