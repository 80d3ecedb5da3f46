// Moving the whole map in proportion when the work area changes size.
#include "drawing/draw_data.h"

#include "drawing/scaling.h"
#include "drawing/towns.h"

#include <X11/IntrinsicP.h> // XtMoveWidget
#include <Xm/Xm.h>

#include <algorithm>

void ReSize(DrawData *data, Dimension width, Dimension height) {
  const float fx = ScaleFactor(width, data->width);
  const float fy = ScaleFactor(height, data->height);

  const auto scale = [&](XPoint &point) {
    point.x = ScaleCoordinate(point.x, fx);
    point.y = ScaleCoordinate(point.y, fy);
  };
  // The polyline being drawn too, with its band: one shape in one scale on the screen and in
  // the file. The exposure that follows the size change draws it at its new place.
  const std::uint32_t units = data->drawing ? data->num_units + 1 : data->num_units;
  for (std::uint32_t i = 0; i < units; ++i) {
    Unit &unit = data->units[i];
    std::for_each(unit.points, unit.points + unit.num_points, scale);
  }
  if (data->drawing) {
    scale(data->anchor);
    scale(data->pointer);
  }

  // Moved directly: a geometry request would go through the work area's resize policy.
  for (Widget town : WorkAreaChildren(data->work_area)) {
    Position x = 0, y = 0;
    XtVaGetValues(town, XmNx, &x, XmNy, &y, nullptr);
    XtMoveWidget(town, ScaleCoordinate(x, fx), ScaleCoordinate(y, fy));
  }

  data->width = width;
  data->height = height;
}
