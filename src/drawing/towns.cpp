// Town buttons: placing, activating and removing them.
#include "drawing/towns.h"

#include "messages.h"

#include <Xm/PushB.h>

Widget AddTown(Widget work_area, const char *name, ArgList args, Cardinal num_args) {
  Widget town = XmCreatePushButton(work_area, const_cast<char *>(name), args, num_args);
  XtAddCallback(town, XmNactivateCallback, PushCB, nullptr);
  XtManageChild(town);
  return town;
}

void PlaceTown(Widget work_area, const char *name, Position x, Position y) {
  // Creation arguments win over any x and y that the resource database holds for the name.
  Arg args[2];
  XtSetArg(args[0], XmNx, x);
  XtSetArg(args[1], XmNy, y);
  AddTown(work_area, name, args, 2);
}

std::vector<Widget> WorkAreaChildren(Widget work_area) {
  WidgetList children = nullptr;
  Cardinal num_children = 0;
  XtVaGetValues(work_area, XmNnumChildren, &num_children, XmNchildren, &children, nullptr);
  return std::vector<Widget>(children, children + num_children);
}

void PushCB(Widget w, XtPointer, XtPointer call_data) {
  const auto *cbs = static_cast<XmPushButtonCallbackStruct *>(call_data);
  const XEvent *event = cbs->event;
  if (event && event->type == ButtonRelease && (event->xbutton.state & ShiftMask))
    XtDestroyWidget(w);
  else
    Message("Activate %s\n", XtName(w));
}
