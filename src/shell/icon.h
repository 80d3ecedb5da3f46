// The window's icon, the picture of docs/icons/quarn.svg, for window managers and task bars.
#pragma once

#include <X11/Intrinsic.h>

// Gives the top-level shell its icon pixmap and mask before it is realised, so that the shell's
// own WM_HINTS carry them: in colour on a TrueColor screen, in black and white on any other,
// whose pixel values say nothing of a colour without a round trip to the colormap.
// Costs no round trip.
void SetIcon(Widget shell);

// Puts the picture at each of its sizes into _NET_WM_ICON of the realised shell's window, which
// task bars read in place of WM_HINTS. Costs no round trip: start-up interns the atom with the
// others it needs at once, and Xlib's cache answers for it here.
void SetNetWmIcon(Widget shell);
