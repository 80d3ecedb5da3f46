// Drawing polylines with a rubber band, and deleting them.
#include "drawing/draw_data.h"

#include "drawing/unit_store.h"

namespace {

void XorLine(DrawData *data, XPoint from, XPoint to) {
  XDrawLine(XtDisplay(data->work_area), XtWindow(data->work_area), data->gc, from.x, from.y, to.x,
            to.y);
}

void PermanentLine(DrawData *data, XPoint from, XPoint to) {
  Display *display = XtDisplay(data->work_area);
  XDrawLine(display, XtWindow(data->work_area), XDefaultGC(display, XDefaultScreen(display)),
            from.x, from.y, to.x, to.y);
}

// Clears the work area; the exposures that follow repaint the store.
void Repaint(DrawData *data) {
  XClearArea(XtDisplay(data->work_area), XtWindow(data->work_area), 0, 0, data->width, data->height,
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
    if (FinishUnit(*data) == Finished::Overwrote)
      Repaint(data);
    return;
  }
  const XPoint point{x, y};
  PermanentLine(data, data->anchor, point);
  AddPoint(*data, data->anchor, point);
  data->anchor = data->pointer = point;
  XorLine(data, point, point);
}

void DeleteUnit(DrawData *data, Position x, Position y) {
  const auto slot = FindUnitNear(*data, x, y);
  if (!slot)
    return;
  RemoveUnit(*data, *slot);
  Repaint(data);
}
