// TMainForm: which presses drag a window, and how each window's moves carry the other along.

#include <QMouseEvent>
#include <QWindow>

#include "launcher/ShellState.h"
#include "launcher/TMainForm.h"
#include "launcher/WindowRegion.h"
#include "platform/desktop/WindowPlacement.h"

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

// After every move both windows share their top-left corner. The control window passes its
// moves on only when it is the one being dragged; the backdrop passes its own on only when it is
// not following the control window: on X a window's move arrives after the move that caused it,
// and passing that echo back would pull the dragged window to where it was a moment ago.
// Corners are compared and copied in device pixels: on a scaled screen a window manager puts
// the dragged window on device pixels that logical positions cannot name.
void TMainForm::moveEvent(QMoveEvent*) {
    if (!isEnabled()) return;
    const FormInstances& forms = Forms();
    const QPoint topLeft = DeviceTopLeft(*this);
    if (this == forms.backdrop) {
        if (forms.control != nullptr && !forms.dragFlag && DeviceTopLeft(*forms.control) != topLeft)
            MoveToDevicePixels(*forms.control, topLeft);
        return;
    }
    if (this == forms.control && forms.dragFlag && forms.backdrop != nullptr &&
        DeviceTopLeft(*forms.backdrop) != topLeft)
        MoveToDevicePixels(*forms.backdrop, topLeft);
}

}  // namespace valdmoor
