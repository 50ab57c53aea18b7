#include "launcher/WindowComposition.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "desktop/CompositorShadow.h"
#include "launcher/ShellState.h"
#include "launcher/TMainForm.h"

namespace valdmoor {

namespace {

QPoint ScreenCentre(const QSize& size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    const QRect area = screen->geometry();
    return area.topLeft() +
           QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
}

// A window manager may iconify the backdrop without its transient; the control window follows
// the backdrop's real state as the window manager reports it.
void FollowMinimise(TMainForm& backdrop, TMainForm& control) {
    QObject::connect(backdrop.windowHandle(), &QWindow::windowStateChanged, &control,
                     [&control](Qt::WindowState state) {
                         if (state == Qt::WindowMinimized) {
                             control.hide();
                         } else if (control.isHidden()) {
                             control.show();
                             control.raise();
                         }
                     });
}

}  // namespace

void ShowForms(TMainForm& backdrop, TMainForm& control) {
    // The skin draws its own shadow.
    if (Forms().singleWindow) {
        // Nothing to stay above: a hidden owner would only confuse the compositor.
        control.winId();
        control.windowHandle()->setTransientParent(nullptr);
        RefuseCompositorShadow(control);
        control.move(ScreenCentre(control.size()));
        control.show();
        return;
    }
    const QPoint topLeft = ScreenCentre(backdrop.size());
    backdrop.move(topLeft);
    control.move(topLeft);
    RefuseCompositorShadow(backdrop);
    RefuseCompositorShadow(control);
    backdrop.show();
    control.show();
    control.raise();
    FollowMinimise(backdrop, control);
}

}  // namespace valdmoor
