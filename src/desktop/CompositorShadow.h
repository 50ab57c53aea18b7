#pragma once
// Asking a compositing manager to draw no drop shadow of its own for a window that draws its
// own soft edges and shadow: a compositor's rectangular shadow lies around (and, for a window
// over another, across) what the window shows.
//
// On xcb this sets _COMPTON_SHADOW = 0 (CARDINAL, 32 bits) on the window and on the frame a
// window manager puts it in, which is the top-level window compositors read it from (picom
// honours it there); a new frame after a reparent gets it too. xcompmgr -c reads no such hint
// but spares a mapped top-level with an alpha channel, except for a shadow it made before the
// mapping: once the top-level is shown, and the compositor watches it, its opacity property is
// changed and changed back, which drops that shadow, and the band around it is repainted.
// Elsewhere nothing is done. Main thread.

class QWidget;

namespace valdmoor {

// window: a top-level widget; its native window is created when it has none yet. The hint
// lasts as long as the widget.
void RefuseCompositorShadow(QWidget& window);

}  // namespace valdmoor
