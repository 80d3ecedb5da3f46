// The unit store's bookkeeping: no drawing, no toolkit calls, so tests run it without a display.
#pragma once

#include "drawing/draw_data.h"

#include <optional>

// True when the point lies within 4 pixels of (x, y) across and down.
Boolean NearPoint(XPoint point, Position x, Position y);

// The slot that holds the polyline being drawn.
Unit &UnderConstruction(DrawData &data);

// Empties every slot; the store then holds no unit.
void ClearStore(DrawData &data);

// Fixes a point of the polyline being drawn, which starts at anchor when it holds none yet.
// A full unit has its last point replaced, with a message.
void AddPoint(DrawData &data, XPoint anchor, XPoint point);

enum class Finished {
  Nothing,   // the polyline held no point
  Recorded,  // it became the newest finished unit
  Overwrote, // the store was full: it replaced the last finished unit
};

// Records the polyline being drawn as finished.
Finished FinishUnit(DrawData &data);

// The lowest slot of a finished unit with a point near (x, y).
std::optional<std::uint32_t> FindUnitNear(const DrawData &data, Position x, Position y);

// The pixels that a unit's lines can touch, edges included; empty for a unit without points.
struct Bounds {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left || bottom < top; }
};
inline Bounds PointBounds(XPoint p) { return {p.x, p.y, p.x, p.y}; }
Bounds UnitBounds(const Unit &unit);
Bounds Union(Bounds a, Bounds b);

// Removes a finished unit; the later ones move down and keep their order.
void RemoveUnit(DrawData &data, std::uint32_t slot);

// Adds a point to the unit being loaded. Loading never writes past the store: once all
// MAX_UNITS are counted, points are dropped; a point past a unit's MAX_POINTS replaces its last
// one, as drawing does, but silently.
void AddLoadedPoint(DrawData &data, XPoint point);

// Counts the unit being loaded, if the store has room for it.
void CloseLoadedUnit(DrawData &data);
