// Rebuilding the map from the application resources at start-up.
#include "persistence/load.h"

#include "drawing/town_limits.h"
#include "drawing/towns.h"
#include "persistence/map_text.h"

#include <algorithm>

namespace {

Widget ShellOf(Widget w) {
  while (!XtIsShell(w))
    w = XtParent(w);
  return w;
}

// The toolkit realises a widget's children in reverse order, which stacks the first town on top.
// The work area waits unmapped until the window is up; its towns are not viewable then, and
// stacking them as if placed one after the other exposes nothing.
void StackOnMap(Widget shell, XtPointer client_data, XEvent *event, Boolean *) {
  if (event->type != MapNotify)
    return;
  auto work_area = static_cast<Widget>(client_data);
  XtRemoveEventHandler(shell, StructureNotifyMask, False, StackOnMap, client_data);
  std::vector<Window> windows;
  for (Widget town : WorkAreaChildren(work_area))
    windows.push_back(XtWindow(town));
  std::reverse(windows.begin(), windows.end()); // top first
  XRestackWindows(XtDisplay(work_area), windows.data(), static_cast<int>(windows.size()));
  XtSetMappedWhenManaged(work_area, True);
}

} // namespace

void LoadMap(DrawData *data, const AppData *app_data) {
  ReadLines(app_data->lines, *data);
  // No creation arguments: each town takes its x and y from the resource database under its name.
  const std::vector<std::string> towns = TownsThatFit(ReadTowns(app_data->towns));
  for (const std::string &name : towns)
    AddTown(data, name.c_str(), nullptr, 0);
  if (towns.size() > 1) {
    XtSetMappedWhenManaged(data->work_area, False);
    XtAddEventHandler(ShellOf(data->work_area), StructureNotifyMask, False, StackOnMap,
                      data->work_area);
  }
}
