// Rebuilding the map from the application resources at start-up.
#pragma once

#include "app_data.h"
#include "drawing/draw_data.h"

// Fills the emptied store from the lines value and creates the towns of the towns value.
void LoadMap(DrawData *data, const AppData *app_data);

// Realises the tree with the work area's towns stacked in the order of its children.
void RealizeWithTownsInOrder(Widget toplevel, Widget work_area);
