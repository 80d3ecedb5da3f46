// Rebuilding the map from the application resources at start-up.
#pragma once

#include "app_data.h"
#include "drawing/draw_data.h"

// Fills the emptied store from the lines value and creates the towns of the towns value.
void LoadMap(DrawData *data, const AppData *app_data);
