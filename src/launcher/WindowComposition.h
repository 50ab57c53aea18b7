#pragma once
// How the two forms appear on screen: both centred on the primary screen at one top-left
// corner, the backdrop first, the control window (which it owns) above it; the control window is
// hidden while the backdrop is minimised and shown again when it comes back. Where the launcher
// cannot place windows (Forms().singleWindow) the control window, which then paints the
// backdrop itself, is the only one shown. Main thread.

namespace valdmoor {

class TMainForm;

void ShowForms(TMainForm& backdrop, TMainForm& control);

}  // namespace valdmoor
