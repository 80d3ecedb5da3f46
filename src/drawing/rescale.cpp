// Moving the whole map in proportion when the work area changes size.
#include "drawing/draw_data.h"

#include "drawing/scaling.h"
#include "drawing/towns.h"

#include <X11/IntrinsicP.h> // XtMoveWidget
#include <Xm/Xm.h>

void ReSize(DrawData *data, Dimension width, Dimension height) {
  const float fx = ScaleFactor(width, data->width);
  const float fy = ScaleFactor(height, data->height);

  bool moved = false; // a change of size that moves nothing leaves the map as it was
  for (std::uint32_t i = 0; i < data->num_units; ++i) {
    Unit &unit = data->units[i];
    for (std::uint32_t j = 0; j < unit.num_points; ++j) {
      const XPoint old = unit.points[j];
      unit.points[j].x = ScaleCoordinate(unit.points[j].x, fx);
      unit.points[j].y = ScaleCoordinate(unit.points[j].y, fy);
      moved = moved || unit.points[j].x != old.x || unit.points[j].y != old.y;
    }
  }

  // Moved directly: a geometry request would go through the work area's resize policy.
  // Moved with the work area unmapped: the server then need not work out at each move what
  // every other town still covers, which made a zoom cost the square of the number of towns.
  // The size change has discarded the work area's contents already; mapping it again exposes
  // it and every town in view once.
  const std::vector<Widget> towns = WorkAreaChildren(data->work_area);
  const bool hide = !towns.empty() && XtIsRealized(data->work_area);
  if (hide)
    XUnmapWindow(XtDisplay(data->work_area), XtWindow(data->work_area));
  for (Widget town : towns) {
    Position x = 0, y = 0;
    XtVaGetValues(town, XmNx, &x, XmNy, &y, nullptr);
    const Position new_x = ScaleCoordinate(x, fx), new_y = ScaleCoordinate(y, fy);
    moved = moved || new_x != x || new_y != y;
    XtMoveWidget(town, new_x, new_y);
  }
  if (hide)
    XMapWindow(XtDisplay(data->work_area), XtWindow(data->work_area));
  if (moved)
    data->changed = True;

  data->width = width;
  data->height = height;
}
