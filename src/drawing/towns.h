// Town buttons: the children of the work area.
#pragma once

#include "drawing/draw_data.h"

#include <vector>

// Creates and manages a town named name in the work area; args are its creation resources.
Widget AddTown(DrawData *data, const char *name, ArgList args, Cardinal num_args);

// Places a town at a press in the work area, at the pointer.
void PlaceTown(DrawData *data, const char *name, Position x, Position y);

// A town's x and y, as XtGetValues gives them in its unit type.
XPoint TownPosition(Widget town);

// The work area's children, which are all towns, in the toolkit's order.
std::vector<Widget> WorkAreaChildren(Widget work_area);

// Under a UTF-8 locale, from 144 dpi on: the text field shows a character that the built-in font
// lacks from the font that towns take for it.
void ShowFieldInLocale(Widget field);

void PushCB(Widget w, XtPointer client_data, XtPointer call_data);
