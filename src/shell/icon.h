// The window's icon, the picture of docs/icons/quarn.svg, for window managers and task bars.
#pragma once

#include <X11/Intrinsic.h>

// Gives the top-level shell its icon pixmap before it is realised, so that the shell's own
// WM_HINTS carry it. Costs no round trip. Needs a TrueColor or DirectColor default visual;
// on any other the shell keeps no icon.
void SetIcon(Widget shell);
