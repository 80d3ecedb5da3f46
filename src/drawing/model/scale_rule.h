// The rule by which a resize moves every coordinate of the map; no toolkit calls.
#pragma once

#include "drawing/draw_data.h"

#include <X11/Intrinsic.h>

// New size over old, as the single-precision value nearest the exact quotient.
float ScaleFactor(Dimension new_size, Dimension old_size);

// c times factor, truncated toward zero, keeping the low 16 bits.
short ScaleCoordinate(short c, float factor);

// Scales every point of the finished units and of the polyline being drawn, with its band.
// True if a point of the map moved: the polyline being drawn is not part of it yet.
bool ScalePoints(DrawData &data, float fx, float fy);
