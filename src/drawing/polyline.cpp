// Drawing polylines with a rubber band, and deleting them.
#include "drawing/draw_data.h"

#include "drawing/model/unit_store.h"

#include <algorithm>

namespace {

void XorLine(DrawData *data, XPoint from, XPoint to) {
  XDrawLine(XtDisplay(data->work_area), XtWindow(data->work_area), data->gc, from.x, from.y, to.x,
            to.y);
}

void PermanentLine(DrawData *data, XPoint from, XPoint to) {
  XDrawLine(XtDisplay(data->work_area), XtWindow(data->work_area), data->line_gc, from.x, from.y,
            to.x, to.y);
}

// Clears the part of the work area that bounds covers, with a pixel of margin; the exposures
// that follow repaint there what the store holds.
void ClearAndExpose(DrawData *data, const Bounds &bounds) {
  if (bounds.empty())
    return;
  const int left = std::max(bounds.left - 1, 0), top = std::max(bounds.top - 1, 0);
  const int right = std::min(bounds.right + 1, data->width - 1);
  const int bottom = std::min(bounds.bottom + 1, data->height - 1);
  // A width or height of 0 would clear to the window's edge.
  if (right < left || bottom < top)
    return;
  XClearArea(XtDisplay(data->work_area), XtWindow(data->work_area), left, top,
             static_cast<unsigned>(right - left + 1), static_cast<unsigned>(bottom - top + 1),
             True);
}

} // namespace

void StartUnit(DrawData *data, Position x, Position y) {
  data->anchor = data->pointer = XPoint{x, y};
  data->drawing = True;
  // A zero-length band, so the next removal has something to take away.
  XorLine(data, data->anchor, data->pointer);
}

void DragUnit(DrawData *data, Position x, Position y) {
  if (!data->drawing)
    return;
  XorLine(data, data->anchor, data->pointer);
  data->pointer = XPoint{x, y};
  XorLine(data, data->anchor, data->pointer);
}

void EndUnit(DrawData *data, Position x, Position y) {
  XorLine(data, data->anchor, data->pointer);
  if (NearPoint(data->anchor, x, y)) {
    data->drawing = False;
    // The segments are on the screen already; only an overwritten unit must leave it.
    const Bounds last =
        data->num_units == MAX_UNITS ? UnitBounds(data->units[MAX_UNITS - 1]) : Bounds{};
    if (FinishUnit(*data) == Finished::Overwrote)
      ClearAndExpose(data, last);
    return;
  }
  const XPoint point{x, y};
  Unit &unit = UnderConstruction(*data);
  if (unit.num_points == MAX_POINTS) {
    // The point takes the last one's place: its two segments leave the screen, and the one
    // from the point before to the new point is drawn.
    const XPoint before = unit.points[MAX_POINTS - 2], replaced = unit.points[MAX_POINTS - 1];
    AddPoint(*data, data->anchor, point);
    ClearAndExpose(data,
                   Union(PointBounds(before), Union(PointBounds(replaced), PointBounds(point))));
    PermanentLine(data, before, point);
  } else {
    PermanentLine(data, data->anchor, point);
    AddPoint(*data, data->anchor, point);
  }
  data->anchor = data->pointer = point;
  XorLine(data, point, point);
}

void DeleteUnit(DrawData *data, Position x, Position y) {
  const auto slot = FindUnitNear(*data, x, y);
  if (!slot)
    return;
  const Bounds bounds = UnitBounds(data->units[*slot]);
  RemoveUnit(*data, *slot);
  ClearAndExpose(data, bounds);
}
