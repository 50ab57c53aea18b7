#pragma once
// The display the launcher runs on, and what its windows can do there.
//
// The launcher's look is two windows that move together: a per-pixel-alpha backdrop and the
// interface on top of it. Only a bare X screen keeps two windows one picture: plain Wayland does
// not let a program place its windows, a window manager moves only the window dragged, and a
// compositing manager may shade one window over the other. Elsewhere the launcher composes one
// window instead. Main thread.

namespace valdmoor {

enum class Composition { TwoWindows, SingleWindow };

// Called in main() before the QApplication exists. A QT_QPA_PLATFORM chosen by the user is
// kept (SingleWindow when it names wayland). On a Wayland session with a reachable X display
// it sets QT_QPA_PLATFORM=xcb for this process, so the two windows run on XWayland; without
// one, or where the X window manager places windows itself (Weston's), it leaves Qt to pick
// wayland and answers SingleWindow. Any other session: TwoWindows. On a Wayland session it may
// wait up to 3 s for the X display's window manager, which XWayland starts on demand.
Composition ChooseDisplayPlatform();

// After the QApplication exists: whether per-pixel alpha is composed on screen. On xcb, whether
// a compositing manager owns _NET_WM_CM_S<default screen>; on wayland always; on offscreen,
// minimal and others never. Without one, alpha shows as black, so the backdrop takes a hard
// edge instead.
bool CompositingManagerRunning();

// After the QApplication exists: whether the launcher may show its two windows here. On xcb,
// when neither a window manager (an owner of WM_S<default screen>) nor a compositing manager
// runs; on wayland never; on offscreen, minimal and others always (nothing moves or shades
// them there).
bool TwoWindowsStayTogether();

}  // namespace valdmoor
