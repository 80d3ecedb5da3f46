// A rescue file for a session that ends under the program: the X connection breaks, another
// client destroys the main window, a signal arrives that would end the process, or it crashes.
#pragma once

#include "drawing/draw_data.h"

// From here on each of those endings first writes the map to a rescue file if it changed since
// start-up or since the last save, then ends the process as it would have ended.
void InstallRescue(XtAppContext app, Widget shell, DrawData *data);

// Writes the map to a rescue file if it changed since start-up or since the last save, and says
// where on standard error; once in a run at most, whichever ending comes first.
void RescueMap(const DrawData &data);
