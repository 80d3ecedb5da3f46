// Moving the whole map in proportion when the work area changes size.
#include "drawing/draw_data.h"

#include "drawing/scaling.h"
#include "drawing/towns.h"
#include "drawing/unit_store.h"

#include <X11/IntrinsicP.h> // XtMoveWidget
#include <Xm/Xm.h>

#include <algorithm>

void ReSize(DrawData *data, Dimension width, Dimension height) {
  const float fx = ScaleFactor(width, data->width);
  const float fy = ScaleFactor(height, data->height);

  bool moved = false; // a change of size that moves nothing leaves the map as it was
  const auto scale = [&](XPoint &point) {
    const XPoint old = point;
    point.x = ScaleCoordinate(point.x, fx);
    point.y = ScaleCoordinate(point.y, fy);
    return point.x != old.x || point.y != old.y;
  };
  for (std::uint32_t i = 0; i < data->num_units; ++i) {
    Unit &unit = data->units[i];
    for (std::uint32_t j = 0; j < unit.num_points; ++j)
      moved = scale(unit.points[j]) || moved;
  }
  // The polyline being drawn too, with its band: one shape in one scale on the screen and in
  // the file. The exposure that follows the size change draws it at its new place. It is not
  // part of the map yet, so moving it changes nothing that a rescue would keep.
  if (data->drawing) {
    Unit &unit = UnderConstruction(*data);
    std::for_each(unit.points, unit.points + unit.num_points, scale);
    scale(data->anchor);
    scale(data->pointer);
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
