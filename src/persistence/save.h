// File > Save...: the file selection dialog and the writing of the map.
#pragma once

#include "drawing/draw_data.h"

#include <X11/Intrinsic.h>

#include <string>

// The save dialog, made on the first Save... and kept for the run.
extern Widget save_dialog;
// The dialog that tells of a failed save, made on the first failure and kept for the run.
extern Widget save_error_dialog;

// The whole map as File > Save... writes it. Asks the server nothing, so it serves when the
// connection is gone.
std::string MapText(const DrawData &data);

void SaveCB(Widget w, XtPointer client_data, XtPointer call_data);
void OK_WriteCB(Widget w, XtPointer client_data, XtPointer call_data);
