// At home on the desktop: its locale for text, its scale for the window's sizes and fonts.
#pragma once

#include <X11/Intrinsic.h>

// Before the toolkit starts: the user's locale for characters (LC_CTYPE) and input methods.
// Everything else, numbers and white space in the map's text among them, stays POSIX.
void SetCharacterLocale();

// The desktop's resolution: Xft.dpi of the server's resources, as xrdb and the desktops set it,
// else the screen's own from its height in millimetres.
double DesktopDpi(Display *display);

// After the toolkit has opened the display, before any widget but the shell: the desktop's dpi
// (Xft.dpi of the server's resources, else the screen's own), and from 144 dpi on the window's
// sizes, font and default geometry grown by dpi / 96, below every resource of the user's.
// Returns the factor, 1 below 144 dpi.
double ScaleToDesktop(Widget toplevel);
