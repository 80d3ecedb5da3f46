// Start-up: the toolkit, the application resources and the widget tree, ready for the main loop.
#pragma once

#include "app_data.h"
#include "drawing/draw_data.h"

// Initialises the toolkit, reads the application resources, builds the tree, loads the map and
// realises the top-level shell, which it returns.
Widget StartUp(XtAppContext *app, int *argc, char **argv, DrawData *data, AppData *app_data);
