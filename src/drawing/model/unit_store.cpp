// The unit store's bookkeeping at its limits.
#include "drawing/model/unit_store.h"

#include "messages.h"

#include <algorithm>

Boolean NearPoint(XPoint point, Position x, Position y) {
  // Widened so that nothing wraps near the 16-bit limits.
  const long px = point.x, py = point.y, cx = x, cy = y;
  return cx - 5 < px && px < cx + 5 && cy - 5 < py && py < cy + 5;
}

Unit &UnderConstruction(DrawData &data) { return data.units[data.num_units]; }

void ClearStore(DrawData &data) {
  data.num_units = 0;
  for (Unit &unit : data.units)
    unit.num_points = 0;
}

void AddPoint(DrawData &data, XPoint anchor, XPoint point) {
  Unit &unit = UnderConstruction(data);
  if (unit.num_points == 0) {
    unit.points[0] = anchor;
    unit.num_points = 1;
  }
  if (unit.num_points < MAX_POINTS) {
    unit.points[unit.num_points++] = point;
  } else {
    Message("The unit buffer is full, overwrite the last...\n");
    unit.points[MAX_POINTS - 1] = point;
  }
}

Finished FinishUnit(DrawData &data) {
  Unit &unit = UnderConstruction(data);
  if (unit.num_points == 0)
    return Finished::Nothing;
  unit.complete = True;
  data.changed = True;
  if (data.num_units < MAX_UNITS) {
    ++data.num_units;
    return Finished::Recorded;
  }
  // The polyline was drawn in the spare slot past the store; it takes the last slot's place.
  Message("The graphic buffer is full, overwrite the last...\n");
  data.units[MAX_UNITS - 1] = unit;
  unit.num_points = 0;
  unit.complete = False;
  return Finished::Overwrote;
}

std::optional<std::uint32_t> FindUnitNear(const DrawData &data, Position x, Position y) {
  for (std::uint32_t i = 0; i < data.num_units; ++i) {
    const Unit &unit = data.units[i];
    const XPoint *end = unit.points + unit.num_points;
    if (std::any_of(unit.points, end, [&](XPoint p) { return NearPoint(p, x, y); }))
      return i;
  }
  return std::nullopt;
}

void RemoveUnit(DrawData &data, std::uint32_t slot) {
  // The empty slot under construction moves down with the rest; in a full store that is the
  // spare slot, so slot 99 is left empty.
  for (std::uint32_t j = slot; j < data.num_units; ++j)
    data.units[j] = data.units[j + 1];
  --data.num_units;
  data.changed = True;
}

void AddLoadedPoint(DrawData &data, XPoint point) {
  if (data.num_units >= MAX_UNITS)
    return;
  Unit &unit = data.units[data.num_units];
  unit.points[unit.num_points < MAX_POINTS ? unit.num_points++ : MAX_POINTS - 1] = point;
  unit.complete = True;
}

void CloseLoadedUnit(DrawData &data) {
  if (data.num_units < MAX_UNITS)
    ++data.num_units;
}

Bounds UnitBounds(const Unit &unit) {
  Bounds bounds;
  for (std::uint32_t i = 0; i < unit.num_points; ++i)
    bounds = Union(bounds, PointBounds(unit.points[i]));
  return bounds;
}

Bounds Union(Bounds a, Bounds b) {
  if (a.empty())
    return b;
  if (b.empty())
    return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}
