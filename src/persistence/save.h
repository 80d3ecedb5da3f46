// File > Save...: the file selection dialog and the writing of the map.
#pragma once

#include <X11/Intrinsic.h>

// The save dialog, made on the first Save... and kept for the run.
extern Widget save_dialog;

void SaveCB(Widget w, XtPointer client_data, XtPointer call_data);
void OK_WriteCB(Widget w, XtPointer client_data, XtPointer call_data);
