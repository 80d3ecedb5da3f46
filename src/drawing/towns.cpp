// Town buttons: placing, activating and removing them.
#include "drawing/towns.h"

#include "drawing/town_limits.h"
#include "messages.h"

#include <Xm/PushB.h>

Widget AddTown(DrawData *data, const char *name, ArgList args, Cardinal num_args) {
  Widget town = XmCreatePushButton(data->work_area, const_cast<char *>(name), args, num_args);
  XtAddCallback(town, XmNactivateCallback, PushCB, data);
  WheelScrollsView(town, data->work_area);
  XtManageChild(town);
  return town;
}

void PlaceTown(DrawData *data, const char *name, Position x, Position y) {
  Cardinal towns = 0;
  XtVaGetValues(data->work_area, XmNnumChildren, &towns, nullptr);
  if (!TownFits(towns, name))
    return;
  // Creation arguments win over any x and y that the resource database holds for the name.
  Arg args[2];
  XtSetArg(args[0], XmNx, x);
  XtSetArg(args[1], XmNy, y);
  AddTown(data, name, args, 2);
  data->changed = True;
}

std::vector<Widget> WorkAreaChildren(Widget work_area) {
  WidgetList children = nullptr;
  Cardinal num_children = 0;
  XtVaGetValues(work_area, XmNnumChildren, &num_children, XmNchildren, &children, nullptr);
  return std::vector<Widget>(children, children + num_children);
}

void PushCB(Widget w, XtPointer client_data, XtPointer call_data) {
  auto *data = static_cast<DrawData *>(client_data);
  const auto *cbs = static_cast<XmPushButtonCallbackStruct *>(call_data);
  const XEvent *event = cbs->event;
  if (event && event->type == ButtonRelease && (event->xbutton.state & ShiftMask)) {
    XtDestroyWidget(w);
    data->changed = True;
  } else {
    Message("Activate %s\n", XtName(w));
  }
}
