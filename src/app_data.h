// The saved map as the resource database delivers it at start-up.
#pragma once

#include <X11/Intrinsic.h>

struct AppData {
  String lines;  // the "lines" resource: the map's polylines
  String towns;  // the "towns" resource: the town names
  String places; // the "places" resource: each town's place, in the order of towns
};
