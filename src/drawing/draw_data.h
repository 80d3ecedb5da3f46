// The drawing state shared by every callback of the work area, and the operations on it.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>

struct AppData;

constexpr unsigned MAX_UNITS = 100;  // finished polylines the store can hold
constexpr unsigned MAX_POINTS = 100; // points one polyline can hold

struct Unit {
  XPoint points[MAX_POINTS]; // vertices in drawing order, the first num_points valid
  std::uint32_t num_points;  // 0 to MAX_POINTS
  Boolean complete;          // finished with the mouse or loaded
};

struct DrawData {
  // Slots 0 to num_units - 1 hold the finished units and slot num_units the one under construction.
  // The extra last slot only ever holds a polyline drawn while all MAX_UNITS slots are finished.
  Unit units[MAX_UNITS + 1];
  std::uint32_t num_units; // finished units, and the slot under construction
  XPoint anchor;           // the last fixed point: the rubber band's fixed end
  XPoint pointer;          // the rubber band's free end
  GC gc;                   // XOR context of the rubber band, shared through Xt
  Boolean drawing;         // a polyline is being drawn
  Boolean changed;         // the map differs from the one loaded or last saved
  Dimension width;         // work-area size at which the points were last scaled
  Dimension height;
  Widget work_area; // the drawing area "work_area"
  Widget textf;     // the text field holding a town name
  GC line_gc;       // finished lines and fixed segments, in the work area's colours
  Region exposed;   // exposed since the last repaint, until a series of exposures ends
  // The user's file that the map came from or was last saved to, as an absolute path; empty
  // when there is none. Never a session file or a temporary one.
  std::string map_file;
};

// True until the first exposure of the work area has set its bit gravity.
extern Boolean first_expose;

void InitDraw(DrawData *data, AppData *app_data);
void DrawCB(Widget w, XtPointer client_data, XtPointer call_data);
// Scrolls the work area's view one step for a wheel button: 4 and 5 up and down, 6 and 7, or 4
// and 5 with Shift, left and right.
void ScrollView(Widget work_area, unsigned button, bool shift);
// From here on the wheel over w (a town, a scale) scrolls the view and does nothing else there.
void WheelScrollsView(Widget w, Widget work_area);
// Gathers Expose events of the work area and, once a series is complete, repaints what they
// uncovered.
void ReDraw(DrawData *data, XEvent *event);
// Moves the map in proportion to the work area's new size, and records the size.
void ReSize(DrawData *data, Dimension width, Dimension height);

void StartUnit(DrawData *data, Position x, Position y);
void DragUnit(DrawData *data, Position x, Position y);
void EndUnit(DrawData *data, Position x, Position y);
void DeleteUnit(DrawData *data, Position x, Position y);
