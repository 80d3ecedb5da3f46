// Zooming through the scales: the resize callback rescales points and towns, and the
// exposure that the size change causes repaints them at their new places.
#include "app_fixture.h"

#include "drawing/model/unit_store.h"
#include "drawing/towns.h"

#include <Xm/Scale.h>

namespace {

class Zoom : public QuarnApp {
protected:
  // As a user's drag ends: the scale takes the value and calls its value-changed callbacks.
  void SetScale(const char *name, int value) {
    Widget scale = XtNameToWidget(XtParent(data_.textf), name);
    XmScaleSetValue(scale, value);
    XmScaleCallbackStruct call{};
    call.reason = XmCR_VALUE_CHANGED;
    call.value = value;
    XtCallCallbacks(scale, XmNvalueChangedCallback, &call);
    Pump();
  }
  XRectangle Town(size_t i) {
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(WorkAreaChildren(data_.work_area).at(i), XmNx, &x, XmNy, &y, XmNwidth, &width,
                  XmNheight, &height, nullptr);
    return {x, y, width, height};
  }
  // The view against the finished units, the polyline being drawn and its band drawn at their
  // stored places, outside the town's rectangle, which the button paints itself.
  void ExpectViewShowsTheMap(XRectangle town) {
    const Pixels view = View();
    const Pixels expected = Expected([&](Drawable d, GC gc) {
      for (std::uint32_t i = 0; i <= data_.num_units; ++i)
        XDrawLines(display(), d, gc, data_.units[i].points,
                   static_cast<int>(data_.units[i].num_points), CoordModeOrigin);
      if (data_.drawing) {
        // The band inverts what it crosses between the two colours, as the program's does.
        XGCValues band{};
        band.function = GXxor;
        band.foreground = black() ^ background();
        GC xor_gc = XCreateGC(display(), d, GCFunction | GCForeground, &band);
        XDrawLine(display(), d, xor_gc, data_.anchor.x, data_.anchor.y, data_.pointer.x,
                  data_.pointer.y);
        XFreeGC(display(), xor_gc);
      }
    });
    long differing = 0;
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x) {
        const bool on_town =
            x >= town.x && x < town.x + town.width && y >= town.y && y < town.y + town.height;
        if (!on_town && view.at(x, y) != expected.at(x, y))
          ++differing;
      }
    EXPECT_EQ(differing, 0);
  }
};

TEST_F(Zoom, ScalesMovePointsAndTownsInProportion) {
  Start();
  for (auto [x, y] : {std::pair{100, 100}, {333, 100}, {333, 200}, {334, 201}})
    ClickAt(x, y);
  SetTownName("Alder");
  ClickAt(333, 200); // on the unit's last point
  SetTownName("");
  ClickAt(20, 280); // a polyline left under construction, with a fixed segment
  ClickAt(60, 280);
  MoveTo(90, 250);

  SetScale("scale_w", 1500);
  EXPECT_EQ(data_.width, 1500);
  EXPECT_EQ(data_.height, 1000);
  const Unit &unit = data_.units[0];
  EXPECT_EQ(unit.points[0].x, 150);
  EXPECT_EQ(unit.points[1].x, 499); // 499.5 truncated
  EXPECT_EQ(unit.points[2].y, 200);
  XRectangle town = Town(0);
  EXPECT_EQ(town.x, unit.points[2].x); // stays on the point
  EXPECT_EQ(town.y, unit.points[2].y);
  // The polyline in progress and its band are rescaled by the same rule.
  EXPECT_EQ(UnderConstruction(data_).points[0].x, 30);
  EXPECT_EQ(UnderConstruction(data_).points[1].x, 90);
  EXPECT_EQ(data_.anchor.x, 90);
  EXPECT_EQ(data_.pointer.x, 135);
  EXPECT_EQ(data_.pointer.y, 250);
  EXPECT_TRUE(data_.drawing);
  // The size change discarded the window's contents and the exposure drew the whole map, the
  // polyline in progress and its band included, at the new places.
  ExpectViewShowsTheMap(town);

  SetScale("scale_w", 1000);
  EXPECT_EQ(unit.points[1].x, 332); // nearest float to 2/3: drifts toward the origin
  EXPECT_EQ(UnderConstruction(data_).points[1].x, 60);
  EXPECT_EQ(data_.pointer.x, 90);
  town = Town(0);
  EXPECT_EQ(town.x, unit.points[2].x);
  ExpectViewShowsTheMap(town);

  SetScale("scale_h", 1000); // the size it already has: nothing moves
  EXPECT_EQ(unit.points[2].y, 200);
  SetScale("scale_h", 500);
  EXPECT_EQ(unit.points[2].y, 100);
  EXPECT_EQ(data_.height, 500);
  EXPECT_EQ(UnderConstruction(data_).points[1].y, 140);
  EXPECT_EQ(data_.anchor.y, 140);
  EXPECT_EQ(data_.pointer.y, 125);
  town = Town(0);
  EXPECT_EQ(town.y, unit.points[2].y);
  ExpectViewShowsTheMap(town);
}

// With no town to move, the work area stays mapped through a rescale: the size change alone
// exposes it, once.
TEST_F(Zoom, WithoutTownsTheWorkAreaStaysMapped) {
  Start();
  Display *watcher = XOpenDisplay(nullptr);
  ASSERT_NE(watcher, nullptr);
  XSelectInput(watcher, work_window(), StructureNotifyMask);
  XSync(watcher, False);
  SetScale("scale_w", 1500);
  XSync(watcher, False);
  std::string seen; // U and M for the work area's unmapping and mapping, C for its resize
  while (XPending(watcher)) {
    XEvent event;
    XNextEvent(watcher, &event);
    if (event.type == UnmapNotify)
      seen += 'U';
    else if (event.type == MapNotify)
      seen += 'M';
    else if (event.type == ConfigureNotify)
      seen += 'C';
  }
  XCloseDisplay(watcher);
  EXPECT_EQ(seen, "C");
}

// The towns are moved with the work area unmapped: afterwards every town window is on the
// screen at its new place, looks as it did, and the one with the focus keeps it.
TEST_F(Zoom, TownsComeBackInPlaceLookingAsBeforeWithTheFocus) {
  Start();
  const struct {
    const char *name;
    Position x, y, zoomed_x; // zoomed_x: x * 1.5, truncated
  } towns[] = {{"Alder", 101, 40, 151}, {"Birch", 301, 120, 451}, {"Cedar", 33, 220, 49}};
  for (const auto &town : towns)
    PlaceTown(&data_, town.name, town.x, town.y);
  Pump();
  XSetInputFocus(display(), XtWindow(toplevel_), RevertToPointerRoot, CurrentTime);
  Pump();
  Widget birch = XtNameToWidget(data_.work_area, "Birch");
  ASSERT_TRUE(XmProcessTraversal(birch, XmTRAVERSE_CURRENT));
  Pump();
  std::vector<Pixels> before;
  for (const auto &town : towns) {
    Dimension width = 0, height = 0;
    XtVaGetValues(XtNameToWidget(data_.work_area, town.name), XmNwidth, &width, XmNheight, &height,
                  nullptr);
    before.push_back(WorkPixels(town.x, town.y, width, height));
  }

  // The server's account, on a connection of the test's own: the work area unmapped, every
  // town moved, the work area mapped again.
  Display *watcher = XOpenDisplay(nullptr);
  ASSERT_NE(watcher, nullptr);
  XSelectInput(watcher, work_window(), StructureNotifyMask | SubstructureNotifyMask);
  XSync(watcher, False);

  SetScale("scale_w", 1500);
  XWindowAttributes work{};
  XGetWindowAttributes(display(), work_window(), &work);
  EXPECT_EQ(work.map_state, IsViewable);
  XSync(watcher, False);
  std::string seen; // U and M for the work area, a town's move as T
  while (XPending(watcher)) {
    XEvent event;
    XNextEvent(watcher, &event);
    if (event.type == UnmapNotify && event.xunmap.window == work_window())
      seen += 'U';
    else if (event.type == MapNotify && event.xmap.window == work_window())
      seen += 'M';
    else if (event.type == ConfigureNotify && event.xconfigure.window != work_window())
      seen += 'T';
  }
  XCloseDisplay(watcher);
  EXPECT_EQ(seen, "UTTTM");
  for (size_t i = 0; i < 3; ++i) {
    Widget w = XtNameToWidget(data_.work_area, towns[i].name);
    XWindowAttributes window{};
    XGetWindowAttributes(display(), XtWindow(w), &window);
    EXPECT_EQ(window.map_state, IsViewable) << towns[i].name;
    EXPECT_EQ(window.x, towns[i].zoomed_x) << towns[i].name;
    EXPECT_EQ(window.y, towns[i].y) << towns[i].name;
    const Pixels after = WorkPixels(window.x, window.y, window.width, window.height);
    EXPECT_EQ(after.values, before[i].values) << towns[i].name;
  }
  EXPECT_EQ(XmGetFocusWidget(toplevel_), birch);
}

// A town that moves only across, or only down, changes the map; one that stays does not.
TEST_F(Zoom, ATownMovedAcrossOrDownIsAChange) {
  Start({"-xrm", "quarn.towns: Corner, Top, Left", "-xrm", "quarn*Top.x: 40", "-xrm",
         "quarn*Left.y: 40"});
  ASSERT_EQ(WorkAreaChildren(data_.work_area).size(), 3u);
  ASSERT_FALSE(data_.changed);
  SetScale("scale_w", 1001); // 40 * 1.001 truncated: nothing moves
  EXPECT_EQ(Town(1).x, 40);
  EXPECT_FALSE(data_.changed);
  SetScale("scale_w", 1500); // Top only across
  EXPECT_EQ(Town(1).x, 59);
  EXPECT_TRUE(data_.changed);
  data_.changed = False;
  SetScale("scale_h", 1500); // Left only down
  EXPECT_EQ(Town(2).y, 60);
  EXPECT_TRUE(data_.changed);
}

// A map of lines alone: a zoom that moves a point changes it, one that moves none does not.
TEST_F(Zoom, ALineMovedWithNoTownsIsAChange) {
  Start({"-xrm", "quarn.lines:10_20, 30_40"});
  ASSERT_TRUE(WorkAreaChildren(data_.work_area).empty());
  ASSERT_FALSE(data_.changed);
  SetScale("scale_w", 1001); // 30 * 1.001 truncated: nothing moves
  EXPECT_EQ(data_.units[0].points[1].x, 30);
  EXPECT_FALSE(data_.changed);
  SetScale("scale_w", 1500);
  EXPECT_EQ(data_.units[0].points[1].x, 44); // 30 * 1500 / 1001 truncated
  EXPECT_TRUE(data_.changed);
}

// Resources can give the work area no width; there is nothing to divide by, so the first
// resize keeps every x and only records the width it now has.
TEST_F(Zoom, ZeroWidthScalesNothingAcrossUntilItHasASize) {
  Start({"-xrm", "*work_area.width:0", "-xrm", "quarn.lines:10_20, 30_40", "-xrm",
         "quarn.towns:Alder", "-xrm", "quarn*Alder.x:30", "-xrm", "quarn*Alder.y:40"});
  ASSERT_EQ(data_.width, 0);
  ASSERT_EQ(data_.num_units, 1u);

  SetScale("scale_w", 500);
  EXPECT_EQ(data_.width, 500);
  EXPECT_EQ(data_.units[0].points[1].x, 30);
  EXPECT_EQ(Town(0).x, 30);

  SetScale("scale_h", 2000); // height is still proportional
  EXPECT_EQ(data_.units[0].points[1].y, 80);
  EXPECT_EQ(Town(0).y, 80);

  SetScale("scale_w", 1000); // from a real width on, x scales too
  EXPECT_EQ(data_.units[0].points[1].x, 60);
  EXPECT_EQ(Town(0).x, 60);
}

// The area cleared after a deletion covers the whole work area at its zoomed size: across and
// down are not the same.
TEST_F(Zoom, DeletionAfterANonSquareZoomLeavesOnlyTheRest) {
  Start();
  SetScale("scale_h", 400);
  ASSERT_EQ(data_.width, 1000);
  ASSERT_EQ(data_.height, 400);
  for (auto [x, y] : {std::pair{20, 40}, {530, 280}, {531, 281}}) // deleted
    ClickAt(x, y);
  for (auto [x, y] : {std::pair{30, 250}, {350, 250}, {351, 251}}) // kept
    ClickAt(x, y);
  ASSERT_EQ(data_.num_units, 2u);

  ShiftClickAt(22, 42);
  ASSERT_EQ(data_.num_units, 1u);
  EXPECT_EQ(View().values, Expected([&](Drawable d, GC gc) {
                             XDrawLine(display(), d, gc, 30, 250, 350, 250);
                           }).values);
}

// Towns move with the map wherever they stand, even one whose button reaches past both edges
// of the work area, which a geometry request would leave where it is.
TEST_F(Zoom, TownsAnywhereMoveWhenTheMapDoubles) {
  Start();
  const std::pair<Position, Position> places[] = {{0, 0},    {400, 300}, {950, 20},
                                                  {20, 960}, {960, 970}, {999, 999}};
  for (const auto &[x, y] : places)
    PlaceTown(&data_, "Town", x, y);
  Pump();
  SetScale("scale_w", 2000);
  SetScale("scale_h", 2000);
  for (size_t i = 0; i < std::size(places); ++i) {
    EXPECT_EQ(Town(i).x, 2 * places[i].first) << i;
    EXPECT_EQ(Town(i).y, 2 * places[i].second) << i;
  }
}

} // namespace
