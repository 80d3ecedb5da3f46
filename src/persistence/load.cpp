// Rebuilding the map from the application resources at start-up.
#include "persistence/load.h"

#include "drawing/model/town_limits.h"
#include "drawing/towns.h"
#include "persistence/model/map_text.h"

#include <X11/IntrinsicP.h>
// After IntrinsicP.h, which it needs.
#include <X11/CompositeP.h>

#include <algorithm>

void LoadMap(DrawData *data, const AppData *app_data) {
  ReadLines(app_data->lines, *data);
  // No creation arguments: each town takes its x and y from the resource database under its name.
  for (const std::string &name : TownsThatFit(ReadTowns(app_data->towns)))
    AddTown(data, name.c_str(), nullptr, 0);
}

void RealizeWithTownsInOrder(Widget toplevel, Widget work_area) {
  // The toolkit creates the windows of a widget's children last child first, each on top of
  // those before it, which would stack the first town loaded on top. Realised with the list
  // turned round, the towns get their windows in the order loaded, stacked as if placed one after
  // the other, without a restack of each; the list goes back to that order, which the save keeps.
  auto &children = reinterpret_cast<CompositeWidget>(work_area)->composite;
  std::reverse(children.children, children.children + children.num_children);
  XtRealizeWidget(toplevel);
  std::reverse(children.children, children.children + children.num_children);
}
