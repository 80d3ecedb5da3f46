// The work area: the rubber band's context, the dispatch of its callbacks and the repaint.
#include "drawing/draw_data.h"

#include "drawing/towns.h"
#include "drawing/unit_store.h"
#include "persistence/load.h"
#include "xt_memory.h"

#include <Xm/DrawingA.h>
#include <Xm/TextF.h>

#include <memory>

Boolean first_expose = True;

void InitDraw(DrawData *data, AppData *app_data) {
  Pixel foreground = 0, background = 0;
  XtVaGetValues(data->work_area, XmNforeground, &foreground, XmNbackground, &background, nullptr);

  // XOR of the two pixels turns background into foreground and back: drawing the same line
  // twice restores what lay under it.
  XGCValues values;
  values.function = GXxor;
  values.foreground = foreground ^ background;
  values.background = background;
  data->gc = XtGetGC(data->work_area, GCFunction | GCForeground | GCBackground, &values);

  data->drawing = False;
  ClearStore(*data);
  LoadMap(data, app_data);
}

void ReDraw(DrawData *data, XEvent *) {
  Display *display = XtDisplay(data->work_area);
  Window window = XtWindow(data->work_area);
  GC gc = XDefaultGC(display, XDefaultScreen(display));
  for (std::uint32_t i = 0; i < data->num_units; ++i) {
    Unit &unit = data->units[i];
    if (unit.complete)
      XDrawLines(display, window, gc, unit.points, static_cast<int>(unit.num_points),
                 CoordModeOrigin);
  }
}

namespace {

void Press(DrawData *data, Widget, const XButtonEvent &event) {
  const std::unique_ptr<char, XtFreeDeleter> text(XmTextFieldGetString(data->textf));
  const Position x = static_cast<Position>(event.x), y = static_cast<Position>(event.y);
  if (text && text.get()[0] != '\0')
    PlaceTown(data, text.get(), x, y);
  else if (data->drawing)
    EndUnit(data, x, y);
  else if (event.state & ShiftMask)
    DeleteUnit(data, x, y);
  else
    StartUnit(data, x, y);
}

} // namespace

void DrawCB(Widget w, XtPointer client_data, XtPointer call_data) {
  auto *data = static_cast<DrawData *>(client_data);
  const auto *cbs = static_cast<XmDrawingAreaCallbackStruct *>(call_data);

  switch (cbs->reason) {
  case XmCR_EXPOSE:
    if (first_expose) {
      // A size change then discards the contents and exposes the whole window, so every
      // resize ends in a full repaint of the rescaled map.
      first_expose = False;
      XSetWindowAttributes attributes;
      attributes.bit_gravity = ForgetGravity;
      XChangeWindowAttributes(XtDisplay(w), XtWindow(w), CWBitGravity, &attributes);
    }
    ReDraw(data, cbs->event);
    break;
  case XmCR_RESIZE: {
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    ReSize(data, width, height);
    break;
  }
  case XmCR_INPUT:
    if (cbs->event->type == ButtonPress)
      Press(data, w, cbs->event->xbutton);
    else if (cbs->event->type == MotionNotify)
      DragUnit(data, static_cast<Position>(cbs->event->xmotion.x),
               static_cast<Position>(cbs->event->xmotion.y));
    break;
  default:
    break;
  }
}
