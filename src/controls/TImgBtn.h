#pragma once
// The skinned push button. It shows one of four faces (normal UpPict, hover OverPict, pressed
// DownPict, disabled DisPict) and switches between them on mouse and enable events. A face may
// be a vertical strip of FramesCount frames of the button's size: slice 0 is frame 0 with its
// alpha, every later slice the XOR of the colour bytes of frame k and frame k - 1. The frames
// are composed once, when a face changes or after a FramesCount change; each tick of the
// button's own timer then only copies the ready frame at FFrameIndex into the shown Picture.
// A strip of the wrong size is reported through the message hook (a message box by default)
// and shown whole. With AutoSize the control takes the size of the shown picture, unless that is
// empty or a whole strip of the control's own frames. Everything runs on the UI thread; the timer
// ticks through its event loop.

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "controls/TPicture.h"

namespace valdmoor {

class TImgBtn : public QWidget {
    Q_OBJECT

  public:
    enum TButtonState { bsDisabled = 0, bsDown = 1, bsOver = 2, bsUp = 3 };
    // Shows a problem to the user: text and caption of a box without owner and with one OK.
    using MessageHook = std::function<void(const QString& text, const QString& caption)>;

    explicit TImgBtn(QWidget* parent = nullptr);
    ~TImgBtn() override;

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    // The stored Enabled value (QWidget::isEnabled() also counts a disabled parent).
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    std::uint32_t FramesCount() const { return FFramesCount; }
    void SetFramesCount(std::uint32_t v);
    std::uint32_t Interval() const { return FInterval; }
    void SetInterval(std::uint32_t v);

    TPicture* OverPict() { return &FOverPict; }
    TPicture* DownPict() { return &FDownPict; }
    TPicture* UpPict() { return &FUpPict; }
    TPicture* DisPict() { return &FDisPict; }
    void SetOverPict(const TPicture& v) { FOverPict.Assign(v); }
    void SetDownPict(const TPicture& v) { FDownPict.Assign(v); }
    void SetUpPict(const TPicture& v) { FUpPict.Assign(v); }
    void SetDisPict(const TPicture& v) { FDisPict.Assign(v); }
    void SetOverPict(const QImage& v, bool isPng = true) { FOverPict.Assign(v, isPng); }
    void SetDownPict(const QImage& v, bool isPng = true) { FDownPict.Assign(v, isPng); }
    void SetUpPict(const QImage& v, bool isPng = true) { FUpPict.Assign(v, isPng); }
    void SetDisPict(const QImage& v, bool isPng = true) { FDisPict.Assign(v, isPng); }
    // The picture on screen; the window may also assign to it directly.
    TPicture* Picture() { return &FPicture; }

    int State() const { return FState; }
    std::uint32_t FrameIndex() const { return FFrameIndex; }
    bool Pressed() const { return FPressed; }
    bool FramesReady() const { return FFramesReady; }
    const std::vector<QImage>& Frames(TButtonState state) const;
    QTimer* Timer() { return &FTimer; }
    void SetMessageHook(MessageHook hook) { FMessageHook = std::move(hook); }

    // A face announced a change: rebuilds its frame list. Throws Exception("Invalid picture!")
    // for a sender that is none of the four faces.
    void OnChange(QObject* sender);
    // One timer tick: builds the frame lists when due, shows the current state's frame, steps
    // FFrameIndex.
    void OnTimer();

  signals:
    // Left button pressed and released over the enabled button.
    void clicked();

  protected:
    virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseEnter();
    void OnMouseLeave();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    TPicture FOverPict, FDownPict, FUpPict, FDisPict;
    TPicture FPicture;
    bool FPressed = false;
    bool FEnabled = true;
    bool FFramesReady = false;
    bool FAutoSize = false;
    bool FClickArmed = false;
    QTimer FTimer;
    std::uint32_t FFramesCount = 1;
    std::uint32_t FFrameIndex = 0;
    std::uint32_t FInterval = 1000;
    std::vector<QImage> FOverFrames, FDownFrames, FUpFrames, FDisFrames;
    int FState = bsUp;
    MessageHook FMessageHook;

    void preprocess(const TPicture* picture, std::vector<QImage>& list);
    void ComposeFrames(const QImage& strip, std::vector<QImage>& list) const;
    void ReportStripSize(const TPicture& picture);
    void ShowState(int state);
    void PictureChanged();
    bool IsOwnStrip(const TPicture& picture) const;
};

}  // namespace valdmoor
