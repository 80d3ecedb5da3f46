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
    XtMoveWidget(town, ScaleCoordinate(x, fx), ScaleCoordinate(y, fy));
  }
  if (hide)
    XMapWindow(XtDisplay(data->work_area), XtWindow(data->work_area));

  data->width = width;
  data->height = height;
}
