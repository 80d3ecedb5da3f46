// Moving the whole map in proportion when the work area changes size.
#include "drawing/draw_data.h"

#include "drawing/model/scale_rule.h"
#include "drawing/towns.h"

#include <X11/IntrinsicP.h> // XtMoveWidget
#include <Xm/Xm.h>

#include <vector>

namespace {

// Moves every town in proportion; true if one moved.
bool MoveTowns(Widget work_area, float fx, float fy) {
  // Moved directly: a geometry request would go through the work area's resize policy.
  // Moved with the work area unmapped: the server then need not work out at each move what
  // every other town still covers, which made a zoom cost the square of the number of towns.
  // The size change has discarded the work area's contents already; mapping it again exposes
  // it and every town in view once.
  const std::vector<Widget> towns = WorkAreaChildren(work_area);
  const bool hide = !towns.empty() && XtIsRealized(work_area);
  if (hide)
    XUnmapWindow(XtDisplay(work_area), XtWindow(work_area));
  bool moved = false;
  for (Widget town : towns) {
    const XPoint place = TownPosition(town);
    const Position x = place.x, y = place.y;
    const Position new_x = ScaleCoordinate(x, fx), new_y = ScaleCoordinate(y, fy);
    moved = moved || new_x != x || new_y != y;
    XtMoveWidget(town, new_x, new_y);
  }
  if (hide)
    XMapWindow(XtDisplay(work_area), XtWindow(work_area));
  return moved;
}

} // namespace

void ReSize(DrawData *data, Dimension width, Dimension height) {
  const float fx = ScaleFactor(width, data->width);
  const float fy = ScaleFactor(height, data->height);
  const bool points = ScalePoints(*data, fx, fy);
  // A change of size that moves nothing leaves the map as it was.
  if (MoveTowns(data->work_area, fx, fy) || points)
    data->changed = True;
  data->width = width;
  data->height = height;
}
