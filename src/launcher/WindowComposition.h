#pragma once
// How the two forms appear on screen: both centred on the primary screen at one top-left
// corner, the backdrop first, the control window (which it owns) above it; the control window is
// hidden while the backdrop is minimised and shown again when it comes back. Where two windows
// could come apart or be shaded apart (Forms().singleWindow) the control window, which then
// paints the backdrop itself, is the only one shown, centred. Every window shown asks the
// compositing manager for no shadow of its own. Main thread.

namespace valdmoor {

class TMainForm;

void ShowForms(TMainForm& backdrop, TMainForm& control);

}  // namespace valdmoor
