// TMainForm: which presses drag a window, and how each window's moves carry the other along.

#include <QMouseEvent>
#include <QWindow>
#include <utility>

#include "desktop/WindowPlacement.h"
#include "launcher/ShellState.h"
#include "launcher/TMainForm.h"
#include "launcher/WindowRegion.h"

namespace valdmoor {

// A press on the backdrop drags it and clears the drag flag, so the control window's move that
// follows does not move the backdrop back; a press on the control window drags it where its
// drag mask is white (status labels, the total bar), and is left to the controls elsewhere.
bool TMainForm::HitTestDrags(QPoint local) {
    FormInstances& forms = Forms();
    if (IsBackdrop()) {
        forms.dragFlag = false;
        return true;
    }
    forms.dragFlag = IsDragArea(FDragMask, local);
    // Alone on screen the window also stands for the backdrop: outside its controls it drags.
    if (forms.singleWindow && !FControlRegion.contains(local)) return true;
    return forms.dragFlag;
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) return;
    if (HitTestDrags(event->position().toPoint())) StartDrag(event);
}

// The window manager moves the window where there is one; without one the window follows the
// pointer itself until the button is released.
void TMainForm::StartDrag(QMouseEvent* event) {
    const QPointF press = event->globalPosition() * devicePixelRatioF();
    if (StartWindowManagerMove(*this, press.toPoint())) return;
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
    FManualDrag = true;
    FDragOffset = event->globalPosition().toPoint() - pos();
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    if (FManualDrag && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - FDragOffset);
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FManualDrag = false;
}

// After every move both windows share their top-left corner: whatever moved one (a drag, the
// window manager, another program), the other follows. The one move not passed on is the echo
// of a move this window made to follow the other: on X a window's move arrives after the move
// that caused it, and passing that echo back would pull the other window, which may have gone
// on, to where it was a moment ago. Qt reports a move with the position the window has when the
// move arrives, which already holds every move asked for before; so a move to the corner last
// asked for is that echo, and any other move is real (and makes that request history).
// Corners are compared and copied in device pixels: on a scaled screen a window manager puts
// the dragged window on device pixels that logical positions cannot name.
void TMainForm::moveEvent(QMoveEvent*) {
    if (!isEnabled()) return;
    const QPoint topLeft = DeviceTopLeft(*this);
    const std::optional<QPoint> asked = std::exchange(FAskedTopLeft, std::nullopt);
    if (asked == topLeft) return;
    const FormInstances& forms = Forms();
    TMainForm* other = this == forms.backdrop ? forms.control : forms.backdrop;
    if (other == nullptr || other == this || !other->isVisible()) return;
    if (DeviceTopLeft(*other) == topLeft) return;
    other->FAskedTopLeft = topLeft;
    MoveToDevicePixels(*other, topLeft);
}

}  // namespace valdmoor
