// Real input through the XTest extension, synchronised with the server.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace support {

void MovePointer(Display *display, int root_x, int root_y);
void PressButton(Display *display, unsigned button);
void ReleaseButton(Display *display, unsigned button);
void Click(Display *display, int root_x, int root_y, unsigned button = 1);
void ShiftClick(Display *display, int root_x, int root_y, unsigned button = 1);
void TypeText(Display *display, const std::string &text);
// A key by its keysym's name, such as "Return"; throws if the keyboard has no such key.
void PressKey(Display *display, const char *keysym_name);

// The window's position on the root window.
void RootPosition(Display *display, Window window, int *x, int *y);

// A click at a window's own coordinates, or in its middle.
void ClickIn(Display *display, Window window, int x, int y, bool shift = false);
void ClickCentre(Display *display, Window window, bool shift = false);

// A key pressed while a modifier key is held, such as Control_L and slash; throws if the
// keyboard lacks either.
void PressChord(Display *display, const char *modifier, const char *key);

} // namespace support
