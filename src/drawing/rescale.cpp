// Moving the whole map in proportion when the work area changes size.
#include "drawing/draw_data.h"

#include "drawing/scaling.h"
#include "drawing/towns.h"

#include <X11/IntrinsicP.h> // XtMoveWidget
#include <Xm/Xm.h>

void ReSize(DrawData *data, Dimension width, Dimension height) {
  const float fx = ScaleFactor(width, data->width);
  const float fy = ScaleFactor(height, data->height);

  for (std::uint32_t i = 0; i < data->num_units; ++i) {
    Unit &unit = data->units[i];
    for (std::uint32_t j = 0; j < unit.num_points; ++j) {
      unit.points[j].x = ScaleCoordinate(unit.points[j].x, fx);
      unit.points[j].y = ScaleCoordinate(unit.points[j].y, fy);
    }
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
