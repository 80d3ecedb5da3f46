// Town buttons: placing, activating and removing them.
#include "drawing/towns.h"

#include "drawing/model/town_limits.h"
#include "messages.h"

#include <Xm/PrimitiveP.h>
#include <Xm/PushB.h>
#include <Xm/TransltnsP.h>

#include <string>

namespace {

// A push button's translations but for the <Unmap> binding, which selects StructureNotify:
// every town would bring a MapNotify at start-up and a ConfigureNotify at each start-up and zoom
// down the link. Its action moves the focus off a button unmapped on its own, and a town never
// is: it goes only by being destroyed. Parsed once, in the order Motif merges them: its base
// bindings of every primitive over the push button's.
struct TownTranslations {
  XtTranslations button, base;
};

const TownTranslations &Translations() {
  static const TownTranslations translations = [] {
    std::string base = _XmPrimitive_defaultTranslations;
    const size_t unmap = base.find("<Unmap>");
    if (unmap != std::string::npos)
      base.erase(unmap, base.find('\n', unmap) + 1 - unmap);
    return TownTranslations{XtParseTranslationTable(_XmPushB_defaultTranslations),
                            XtParseTranslationTable(base.c_str())};
  }();
  return translations;
}

} // namespace

Widget AddTown(DrawData *data, const char *name, ArgList args, Cardinal num_args) {
  Widget town = XmCreatePushButton(data->work_area, const_cast<char *>(name), args, num_args);
  // Before the town has a window: its event mask is made from these.
  XtUninstallTranslations(town);
  XtOverrideTranslations(town, Translations().button);
  XtOverrideTranslations(town, Translations().base);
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

XPoint TownPlace(Widget town) {
  // In pixels the record holds them as they are. XtGetValues converts them through Motif's
  // hooks, each asking the trait table, which holds an entry for every town: with 65,000 towns
  // a zoom or a save spent 0.2 s there.
  if (reinterpret_cast<XmPrimitiveWidget>(town)->primitive.unit_type == XmPIXELS)
    return {town->core.x, town->core.y};
  Position x = 0, y = 0;
  Arg args[2];
  XtSetArg(args[0], XmNx, &x);
  XtSetArg(args[1], XmNy, &y);
  XtGetValues(town, args, 2);
  return {x, y};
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
    // Destroying the focus makes Motif traverse away from it through a traversal graph built
    // anew, with every town in it. Handed to the text field first, where the next name is
    // typed, the focus leaves a graph that the removal only updates.
    if (XmGetFocusWidget(w) == w)
      XmProcessTraversal(data->textf, XmTRAVERSE_CURRENT);
    XtDestroyWidget(w);
    data->changed = True;
  } else {
    Message("Activate %s\n", XtName(w));
  }
}
