#include "controls/TImgBtn.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <climits>

#include "core/Exception.h"

namespace valdmoor {

namespace {

void ShowMessageBox(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    box.exec();
}

constexpr QRgb kColourBytes = 0x00ffffff;

}  // namespace

TImgBtn::TImgBtn(QWidget* parent) : QWidget(parent), FMessageHook(ShowMessageBox) {
    for (TPicture* face : {&FOverPict, &FDownPict, &FUpPict, &FDisPict})
        connect(face, &TPicture::Changed, this, [this](TPicture* sender) { OnChange(sender); });
    connect(&FPicture, &TPicture::Changed, this, [this] { PictureChanged(); });
    FTimer.setInterval(int(FInterval));
    connect(&FTimer, &QTimer::timeout, this, &TImgBtn::OnTimer);
    FTimer.start();
}

TImgBtn::~TImgBtn() {
    FTimer.stop();
}

void TImgBtn::SetAutoSize(bool v) {
    FAutoSize = v;
    PictureChanged();
}

void TImgBtn::SetEnabled(bool v) {
    FPicture.Assign(v ? FUpPict : FDisPict);
    FState = v ? bsUp : bsDisabled;
    update();
    QWidget::setEnabled(v);
    FEnabled = v;
}

void TImgBtn::SetFramesCount(std::uint32_t v) {
    FFrameIndex = 0;
    if (v != 0) {
        FFramesCount = v;
        FFramesReady = false;
    } else {
        FFramesCount = 1;
    }
}

void TImgBtn::SetInterval(std::uint32_t v) {
    FInterval = v;
    // A period of 0 stops the ticks rather than firing on every pass of the event loop.
    if (v == 0) {
        FTimer.stop();
        return;
    }
    FTimer.setInterval(int(std::min<std::uint32_t>(v, INT_MAX)));
    FTimer.start();
}

const std::vector<QImage>& TImgBtn::Frames(TButtonState state) const {
    switch (state) {
        case bsDisabled:
            return FDisFrames;
        case bsDown:
            return FDownFrames;
        case bsOver:
            return FOverFrames;
        case bsUp:
            break;
    }
    return FUpFrames;
}

void TImgBtn::OnChange(QObject* sender) {
    if (sender == &FOverPict) return preprocess(&FOverPict, FOverFrames);
    if (sender == &FDownPict) return preprocess(&FDownPict, FDownFrames);
    if (sender == &FUpPict) return preprocess(&FUpPict, FUpFrames);
    if (sender == &FDisPict) return preprocess(&FDisPict, FDisFrames);
    throw Exception(QStringLiteral("Invalid picture!"));
}

void TImgBtn::OnTimer() {
    if (!FFramesReady) {
        FFramesReady = true;
        preprocess(&FOverPict, FOverFrames);
        preprocess(&FDownPict, FDownFrames);
        preprocess(&FUpPict, FUpFrames);
        preprocess(&FDisPict, FDisFrames);
    }
    if (FState >= bsDisabled && FState <= bsUp) ShowState(FState);
    FFrameIndex = (FFrameIndex + 1) % FFramesCount;
}

void TImgBtn::preprocess(const TPicture* picture, std::vector<QImage>& list) {
    list.clear();
    if (!picture) return;
    const int w = width();
    const int h = height();
    if (picture->Width() == w && picture->Height() == h) return;
    if (!picture->IsPng()) return;
    // 64-bit, so that a huge FramesCount cannot wrap around to a small strip height.
    const std::uint64_t stripHeight = std::uint64_t(FFramesCount) * std::uint64_t(h);
    if (picture->Width() == w && std::uint64_t(picture->Height()) == stripHeight)
        ComposeFrames(picture->Graphic(), list);
    else
        ReportStripSize(*picture);
}

void TImgBtn::ComposeFrames(const QImage& strip, std::vector<QImage>& list) const {
    const int w = width();
    const int h = height();
    // Four bytes a pixel whatever the strip's own depth, so the XOR stays inside every row;
    // the alpha byte is never touched, which gives every frame the alpha of slice 0.
    const QImage rows = strip.convertToFormat(strip.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                      : QImage::Format_RGB32);
    list.push_back(rows.copy(0, 0, w, h));
    for (std::uint32_t k = 1; k < FFramesCount; ++k) {
        QImage frame = list.back().copy();
        for (int r = 0; r < h; ++r) {
            const QRgb* slice = reinterpret_cast<const QRgb*>(rows.constScanLine(int(k) * h + r));
            QRgb* out = reinterpret_cast<QRgb*>(frame.scanLine(r));
            for (int c = 0; c < w; ++c) out[c] ^= slice[c] & kColourBytes;
        }
        list.push_back(std::move(frame));
    }
}

void TImgBtn::ReportStripSize(const TPicture& picture) {
    const QString text =
        QStringLiteral("Wymiarowości się nie zgadzają w \"%1\".").arg(objectName());
    const QString caption = QStringLiteral("%1x%2; %3x%4")
                                .arg(picture.Width())
                                .arg(picture.Height())
                                .arg(width())
                                .arg(std::uint64_t(FFramesCount) * std::uint64_t(height()));
    if (FMessageHook) FMessageHook(text, caption);
}

void TImgBtn::ShowState(int state) {
    const auto& list = Frames(TButtonState(state));
    if (!list.empty() && FFrameIndex < list.size()) {
        FPicture.Assign(list[FFrameIndex]);
        return;
    }
    switch (state) {
        case bsDisabled:
            return FPicture.Assign(FDisPict);
        case bsDown:
            return FPicture.Assign(FDownPict);
        case bsOver:
            return FPicture.Assign(FOverPict);
        default:
            return FPicture.Assign(FUpPict);
    }
}

// AutoSize follows the shown picture, except for two pictures that are not of the control's own
// size: an empty one (an image control keeps its size until it has a picture), and a whole face
// strip of this control's frames, which SetEnabled and a window's face assignment show until the
// next tick shows its frame. Following the strip would make the control FramesCount times as
// tall, and a face assigned then would be measured against that height.
void TImgBtn::PictureChanged() {
    if (FAutoSize && !FPicture.Empty() && !IsOwnStrip(FPicture))
        resize(FPicture.Width(), FPicture.Height());
    update();
}

bool TImgBtn::IsOwnStrip(const TPicture& picture) const {
    return FFramesCount > 1 && picture.Width() == width() &&
           std::uint64_t(picture.Height()) == std::uint64_t(FFramesCount) * std::uint64_t(height());
}

void TImgBtn::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
    if (button == Qt::LeftButton && FEnabled) {
        ShowState(bsDown);
        FPressed = true;
        FState = bsDown;
    }
}

void TImgBtn::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
    if (button == Qt::LeftButton && isEnabled()) {
        ShowState(bsUp);
        FState = bsUp;
    }
    FPressed = false;
}

void TImgBtn::OnMouseEnter() {
    if (isEnabled() && !FPressed) {
        ShowState(bsOver);
        FState = bsOver;
    }
}

void TImgBtn::OnMouseLeave() {
    if (isEnabled() && !FPressed) {
        ShowState(bsUp);
        FState = bsUp;
    }
}

void TImgBtn::paintEvent(QPaintEvent*) {
    if (FPicture.Empty()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, FPicture.Graphic());
}

void TImgBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FClickArmed = true;
    const QPoint at = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && FClickArmed) {
        FClickArmed = false;
        // The handler may delete the button (a click that closes the window).
        QPointer<TImgBtn> self(this);
        if (rect().contains(at)) emit clicked();
        if (!self) return;
    }
    MouseUp(event->button(), event->modifiers(), at.x(), at.y());
}

void TImgBtn::enterEvent(QEnterEvent*) {
    OnMouseEnter();
}

void TImgBtn::leaveEvent(QEvent*) {
    OnMouseLeave();
}

}  // namespace valdmoor
