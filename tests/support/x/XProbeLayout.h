#pragma once
// What the probe program shows, shared by the probe and the tests that look at it from outside:
// a backdrop window with a half-transparent strip, and on top of it a control window of the
// same size, transient for the backdrop and cut by a mask to a button and a panel.

#include <QColor>
#include <QRect>

namespace valdmoor::test::probe {

inline constexpr char kCaption[] =
    "Pr\xc3\xb8"
    "be";                                             // both windows; UTF-8, not Latin-1
inline constexpr char kBoxTitle[] = "Probe message";  // the box a click on the button opens
inline constexpr char kApplicationName[] = "x_probe";

inline constexpr QRect kWindow(200, 150, 400, 300);  // both windows, root coordinates
// In window coordinates:
inline constexpr QRect kButton(40, 40, 120, 50);  // the control window's mask is these two
inline constexpr QRect kPanel(240, 40, 120, 120);
inline constexpr QRect kStrip(0, 260, 400, 40);  // on the backdrop, half transparent

inline constexpr QRgb kBackdropColour = 0xff2a6e3f;
inline constexpr QRgb kPanelColour = 0xff3050a0;
inline constexpr QRgb kButtonColour = 0xffc03020;
inline constexpr QRgb kStripColour = 0xffff0000;  // painted at alpha kStripAlpha
inline constexpr int kStripAlpha = 128;

}  // namespace valdmoor::test::probe
