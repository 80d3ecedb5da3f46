// A rescue file for a session that ends under the program: the X connection breaks, a hang-up,
// termination or interrupt signal arrives, or the program crashes.
#pragma once

#include "drawing/draw_data.h"

// From here on each of those endings first writes the map to a rescue file if it changed since
// start-up or since the last save, then ends the process as it would have ended.
void InstallRescue(XtAppContext app, DrawData *data);

// Writes the map to a rescue file if it changed since start-up or since the last save, and says
// where on standard error; once in a run at most, whichever ending comes first.
void RescueMap(const DrawData &data);
