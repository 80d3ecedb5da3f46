// The program's dialogs and text fields, driven from the keyboard as a user would.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace support {

// The selection field of the save dialog: the lower of the two childless windows of the box,
// the filter being the other; 0 while the dialog has not mapped them both.
Window SaveDialogSelection(Display *display, Window dialog);

// Replaces the text of the text field that has the keyboard focus: select all, then type over
// it, or delete it when text is empty.
void TypeOver(Display *display, const std::string &text);

} // namespace support
