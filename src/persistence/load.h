// Rebuilding the map from the application resources at start-up.
#pragma once

#include "app_data.h"
#include "drawing/draw_data.h"

#include <string>

// Fills the emptied store from the lines value and creates the towns of the towns value, each
// at its place from the places value where that decides. When part of the map cannot be
// loaded, says so in a warning dialog once the main window is mapped.
void LoadMap(DrawData *data, const AppData *app_data);

// The warning dialog, made only when a load left part of the map out.
extern Widget load_warning;

// What a load left out, one line each, as the warning dialog says it; empty when nothing.
struct MapLeftOut {
  std::size_t polylines = 0, polyline_points = 0, points = 0, towns = 0, long_names = 0;
};
std::string LeftOutText(const MapLeftOut &left_out);

// Realises the tree with the work area's towns stacked in the order of its children.
void RealizeWithTownsInOrder(Widget toplevel, Widget work_area);
