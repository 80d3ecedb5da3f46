// Help > Help: a message dialog explaining the editor.
#pragma once

#include <X11/Intrinsic.h>

// The help dialog, made on first use and kept for the run.
extern Widget help_dialog;

// Builds the (unmanaged) help dialog under parent.
Widget CreateHelp(Widget parent);

void HelpCB(Widget w, XtPointer client_data, XtPointer call_data);
