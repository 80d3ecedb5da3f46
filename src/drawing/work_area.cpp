// The work area: its graphics contexts, the dispatch of its callbacks and the repaint.
#include "drawing/draw_data.h"

#include "drawing/towns.h"
#include "drawing/model/unit_store.h"
#include "persistence/load.h"
#include "xt_memory.h"

#include <Xm/DrawingA.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>

#include <algorithm>
#include <memory>

Boolean first_expose = True;

namespace {

// The clip is set for each repaint, and the line context's foreground turns to the background
// while the exposed area is cleared.
constexpr XtGCMask kClip = GCClipMask | GCClipXOrigin | GCClipYOrigin;

constexpr bool IsWheel(unsigned button) { return button >= 4 && button <= 7; }

} // namespace

void InitDraw(DrawData *data, AppData *app_data) {
  Pixel foreground = 0, background = 0;
  XtVaGetValues(data->work_area, XmNforeground, &foreground, XmNbackground, &background, nullptr);

  // XOR of the two pixels turns background into foreground and back: drawing the same line
  // twice restores what lay under it.
  XGCValues values;
  values.function = GXxor;
  values.foreground = foreground ^ background;
  values.background = background;
  data->gc =
      XtAllocateGC(data->work_area, 0, GCFunction | GCForeground | GCBackground, &values, kClip, 0);

  values.function = GXcopy;
  values.foreground = foreground;
  data->line_gc = XtAllocateGC(data->work_area, 0, GCFunction | GCForeground | GCBackground,
                               &values, kClip | GCForeground, 0);
  data->exposed = XCreateRegion();

  data->drawing = False;
  ClearStore(*data);
  LoadMap(data, app_data);
}

namespace {

// Whether a unit's lines can reach the region. The box is cut to the region's own box in int
// first: Xlib keeps region boxes in short, so a box reaching past 32767 or below -32768 would
// wrap there and miss every region.
bool Touches(Region region, const XRectangle &clip, const Bounds &bounds) {
  if (bounds.empty())
    return false;
  // A pixel of margin: a thin line may stray that far from the box of its points.
  const int left = std::max(bounds.left - 1, int{clip.x});
  const int top = std::max(bounds.top - 1, int{clip.y});
  const int right = std::min(bounds.right + 1, clip.x + clip.width - 1);
  const int bottom = std::min(bounds.bottom + 1, clip.y + clip.height - 1);
  return right >= left && bottom >= top &&
         XRectInRegion(region, left, top, static_cast<unsigned>(right - left + 1),
                       static_cast<unsigned>(bottom - top + 1)) != RectangleOut;
}

// Paints the region as a full repaint would: background, finished units, the fixed segments of
// the polyline being drawn, and its rubber band. It clears first, because what was drawn there
// since the server exposed it (the band moved by a motion, say) must not count twice.
void Paint(DrawData *data, Region region) {
  Display *display = XtDisplay(data->work_area);
  Window window = XtWindow(data->work_area);
  XRectangle box;
  XClipBox(region, &box);
  if (box.width == 0 || box.height == 0)
    return;
  Pixel foreground = 0, background = 0;
  XtVaGetValues(data->work_area, XmNforeground, &foreground, XmNbackground, &background, nullptr);

  XSetRegion(display, data->line_gc, region);
  XSetForeground(display, data->line_gc, background);
  XFillRectangle(display, window, data->line_gc, box.x, box.y, box.width, box.height);
  XSetForeground(display, data->line_gc, foreground);
  const auto draw = [&](Unit &unit) {
    if (unit.num_points > 0 && Touches(region, box, UnitBounds(unit)))
      XDrawLines(display, window, data->line_gc, unit.points, static_cast<int>(unit.num_points),
                 CoordModeOrigin);
  };
  for (std::uint32_t i = 0; i < data->num_units; ++i)
    if (data->units[i].complete)
      draw(data->units[i]);
  if (data->drawing)
    draw(data->units[data->num_units]);
  // Xlib sends a clip reset with the context's next use, and a clip set before that replaces it.
  XSetClipMask(display, data->line_gc, None);

  if (data->drawing) {
    // Clipped, so that the parts of the band outside the region are not toggled off.
    XSetRegion(display, data->gc, region);
    XDrawLine(display, window, data->gc, data->anchor.x, data->anchor.y, data->pointer.x,
              data->pointer.y);
    XSetClipMask(display, data->gc, None);
  }
}

} // namespace

void ReDraw(DrawData *data, XEvent *event) {
  // One repaint for a whole series, and for the series already waiting right behind it: a size
  // change exposes the whole work area, and mapping it again after the towns have moved exposes
  // it once more. They are taken from under Xt, which would hand each one to the callback
  // alone. Only the head of the queue is looked at, so that a queue full of the towns' own
  // exposures is not searched.
  Display *display = XtDisplay(data->work_area);
  const Window window = XtWindow(data->work_area);
  XEvent next = *event;
  int count = 0;
  for (;;) {
    XRectangle rectangle{static_cast<short>(next.xexpose.x), static_cast<short>(next.xexpose.y),
                         static_cast<unsigned short>(next.xexpose.width),
                         static_cast<unsigned short>(next.xexpose.height)};
    XUnionRectWithRegion(&rectangle, data->exposed, data->exposed);
    count = next.xexpose.count;
    if (XEventsQueued(display, QueuedAlready) == 0)
      break;
    XPeekEvent(display, &next);
    if (next.type != Expose || next.xexpose.window != window)
      break;
    XNextEvent(display, &next);
  }
  if (count > 0)
    return;
  Paint(data, data->exposed);
  XDestroyRegion(data->exposed);
  data->exposed = XCreateRegion();
}

namespace {

void Press(DrawData *data, Widget w, const XButtonEvent &event) {
  if (IsWheel(event.button)) {
    ScrollView(w, event.button, event.state & ShiftMask);
    return;
  }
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

// By the scroll bar's own step.
void ScrollView(Widget work_area, unsigned button, bool shift) {
  Widget scrolled = XtParent(work_area);
  while (scrolled && !XmIsScrolledWindow(scrolled))
    scrolled = XtParent(scrolled);
  if (!scrolled)
    return;
  const bool across = button >= 6 || shift;
  Widget bar = nullptr;
  XtVaGetValues(scrolled, across ? XmNhorizontalScrollBar : XmNverticalScrollBar, &bar, nullptr);
  if (!bar || !XtIsManaged(bar))
    return;
  int value = 0, minimum = 0, maximum = 0, slider = 0, increment = 0, page = 0;
  XtVaGetValues(bar, XmNvalue, &value, XmNminimum, &minimum, XmNmaximum, &maximum, XmNsliderSize,
                &slider, XmNincrement, &increment, XmNpageIncrement, &page, nullptr);
  const int step = button == 4 || button == 6 ? -increment : increment;
  const int to = std::clamp(value + step, minimum, std::max(minimum, maximum - slider));
  if (to != value)
    XmScrollBarSetValues(bar, to, slider, increment, page, True);
}

namespace {

void WheelEH(Widget, XtPointer client_data, XEvent *event, Boolean *continue_to_dispatch) {
  if (!IsWheel(event->xbutton.button))
    return;
  // The release too, so that no translation of the widget sees half of a wheel notch.
  if (event->type == ButtonPress)
    ScrollView(static_cast<Widget>(client_data), event->xbutton.button,
               event->xbutton.state & ShiftMask);
  *continue_to_dispatch = False;
}

} // namespace

void WheelScrollsView(Widget w, Widget work_area) {
  // Ahead of the translations, which the handler then keeps from the event.
  XtInsertEventHandler(w, ButtonPressMask | ButtonReleaseMask, False, WheelEH, work_area,
                       XtListHead);
}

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
