// The main window: menus, the command window with the scales and the text field, the work area.
#pragma once

#include "drawing/draw_data.h"

// Builds the whole tree under the top-level shell and records the work area in data.
void CreateApplication(Widget parent, DrawData *data);

void TravCB(Widget w, XtPointer client_data, XtPointer call_data);
void ValueCB(Widget w, XtPointer client_data, XtPointer call_data);
void QuitCB(Widget w, XtPointer client_data, XtPointer call_data);
