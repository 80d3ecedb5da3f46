// Polylines on the real work area: the rubber band, repaints after exposures, deletion, a full
// store. Pixels are compared whole against the same lines drawn on a pixmap.
#include "app_fixture.h"

#include "drawing/model/unit_store.h"

#include <Xm/MainW.h>
#include <Xm/ScrollBar.h>

namespace {

void Line(Display *display, Drawable d, GC gc, int x1, int y1, int x2, int y2) {
  XDrawLine(display, d, gc, x1, y1, x2, y2);
}

// Covers the work area with a window of the test's own and takes it away again, as another
// client's window would: the server exposes what it uncovers.
void CoverAndUncover(Display *display, Window window) {
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
  int x, y;
  RootPosition(display, window, &x, &y);
  Window cover =
      XCreateWindow(display, DefaultRootWindow(display), x, y, 600, 400, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, cover);
  XSync(display, False);
  XDestroyWindow(display, cover);
  XSync(display, False);
}

class Drawing : public QuarnApp {
protected:
  unsigned long foreground() const {
    Pixel pixel = 0;
    XtVaGetValues(data_.work_area, XmNforeground, &pixel, nullptr);
    return pixel;
  }
  // The rubber band as it must look, drawn with a context of the test's own: a line in the
  // work area's foreground where it crosses the background, the background where it crosses
  // the foreground, so that drawing it twice leaves no trace.
  void Band(Drawable d, int x1, int y1, int x2, int y2) {
    XGCValues values;
    values.function = GXxor;
    values.foreground = foreground() ^ background();
    GC gc = XCreateGC(display(), d, GCFunction | GCForeground, &values);
    XDrawLine(display(), d, gc, x1, y1, x2, y2);
    XFreeGC(display(), gc);
  }
  Widget VerticalScrollBar() {
    Widget bar = nullptr;
    XtVaGetValues(XtNameToWidget(toplevel_, "main_window"), XmNverticalScrollBar, &bar, nullptr);
    return bar;
  }
};

// The rows of a view from the given one down.
std::vector<unsigned long> RowsFrom(const Pixels &pixels, int row) {
  return {pixels.values.begin() + static_cast<long>(row) * pixels.width, pixels.values.end()};
}

TEST_F(Drawing, RubberBandFollowsThePointerAndLeavesNoTrace) {
  Start();
  const Pixels before = View();
  ASSERT_EQ(before.count(background()), static_cast<long>(before.values.size()));
  ASSERT_NE(foreground(), background());

  ClickAt(50, 50);
  EXPECT_TRUE(data_.drawing);
  EXPECT_EQ(UnderConstruction(data_).num_points, 0u);
  MoveTo(150, 60);
  EXPECT_EQ(View().values, Expected([&](Drawable d, GC) { Band(d, 50, 50, 150, 60); }).values);
  MoveTo(80, 200);
  EXPECT_EQ(View().values, Expected([&](Drawable d, GC) { Band(d, 50, 50, 80, 200); }).values);

  ClickAt(80, 200); // fixes a point: the segment for good
  ASSERT_EQ(UnderConstruction(data_).num_points, 2u);
  MoveTo(300, 100);
  EXPECT_EQ(View().values, Expected([&](Drawable d, GC gc) {
                             Line(display(), d, gc, 50, 50, 80, 200);
                             Band(d, 80, 200, 300, 100);
                           }).values);

  ClickAt(82, 196); // within 4 pixels of the last point: finished, band gone
  EXPECT_FALSE(data_.drawing);
  ASSERT_EQ(data_.num_units, 1u);
  EXPECT_EQ(data_.units[0].num_points, 2u);
  EXPECT_EQ(View().values,
            Expected([&](Drawable d, GC gc) { Line(display(), d, gc, 50, 50, 80, 200); }).values);
}

TEST_F(Drawing, ExposureRepaintsTheUnitsThePolylineBeingDrawnAndItsBand) {
  Start();
  for (auto [x, y] : {std::pair{40, 40}, {200, 40}, {200, 150}, {201, 151}})
    ClickAt(x, y);
  ASSERT_EQ(data_.num_units, 1u);
  // A second polyline under construction, with a fixed segment and a band.
  ClickAt(300, 50);
  ClickAt(400, 100);
  MoveTo(350, 250);

  const auto map = [&](int band_x, int band_y) {
    return Expected([&](Drawable d, GC gc) {
      Line(display(), d, gc, 40, 40, 200, 40);
      Line(display(), d, gc, 200, 40, 200, 150);
      Line(display(), d, gc, 300, 50, 400, 100);
      Band(d, 400, 100, band_x, band_y);
    });
  };
  CoverAndUncover(display(), work_window());
  EXPECT_EQ(View().values, map(350, 250).values);
  EXPECT_TRUE(data_.drawing);
  // The band restored by the exposure is the one that the next motion takes away.
  MoveTo(100, 280);
  EXPECT_EQ(View().values, map(100, 280).values);
}

// Two repaints in a row, with nothing drawn between them: the second is clipped to what it
// exposed, as the first was, so the parts of the band outside it stay as they are.
TEST_F(Drawing, RepaintsInARowEachKeepToTheirOwnRegion) {
  Start();
  ClickAt(40, 40);
  ClickAt(300, 40);
  MoveTo(100, 280);
  // Away from the band, then across it, each its own series of exposures.
  XClearArea(display(), work_window(), 400, 200, 30, 30, True);
  Pump();
  XClearArea(display(), work_window(), 180, 120, 60, 60, True);
  Pump();
  EXPECT_EQ(View().values, Expected([&](Drawable d, GC gc) {
                             Line(display(), d, gc, 40, 40, 300, 40);
                             Band(d, 300, 40, 100, 280);
                           }).values);
}

// The requests that a repaint for the given exposure sends.
unsigned long RepaintRequests(DrawData *data, XRectangle area, int count) {
  Display *display = XtDisplay(data->work_area);
  XEvent event{};
  event.xexpose.type = Expose;
  event.xexpose.display = display;
  event.xexpose.window = XtWindow(data->work_area);
  event.xexpose.x = area.x;
  event.xexpose.y = area.y;
  event.xexpose.width = area.width;
  event.xexpose.height = area.height;
  event.xexpose.count = count;
  const unsigned long before = XNextRequest(display);
  ReDraw(data, &event);
  return XNextRequest(display) - before;
}

// Nothing is sent before a series ends, and each repaint costs what it exposed alone: the
// exposures of an earlier series are not painted again.
TEST_F(Drawing, ARepaintWaitsForItsSeriesAndCostsOnlyWhatItExposed) {
  Start({"-xrm", "quarn.lines: 20_20, 60_20. 400_200, 440_200"});
  const XRectangle bare{200, 100, 20, 20}, first{10, 10, 60, 20}, second{390, 190, 60, 20};
  const unsigned long none = RepaintRequests(&data_, bare, 0);
  EXPECT_EQ(RepaintRequests(&data_, first, 2), 0u);
  EXPECT_EQ(RepaintRequests(&data_, first, 1), 0u);
  const unsigned long one = RepaintRequests(&data_, first, 0);
  const unsigned long both = RepaintRequests(&data_, {0, 0, 500, 250}, 0);
  EXPECT_LT(none, one);
  EXPECT_LT(one, both);
  EXPECT_EQ(RepaintRequests(&data_, second, 0), one);
  Pump();
  EXPECT_EQ(View().values, Expected([&](Drawable d, GC gc) {
                             Line(display(), d, gc, 20, 20, 60, 20);
                             Line(display(), d, gc, 400, 200, 440, 200);
                           }).values);
}

// The wheel stops at the end of the scroll bar's range without asking it for more.
TEST_F(Drawing, WheelStopsAtTheEndOfTheView) {
  Start();
  Widget bar = VerticalScrollBar();
  ASSERT_NE(bar, nullptr);
  int maximum = 0, slider = 0;
  XtVaGetValues(bar, XmNmaximum, &maximum, XmNsliderSize, &slider, nullptr);
  XmScrollBarSetValues(bar, maximum - slider - 1, 0, 0, 0, True);
  Pump();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i)
    ClickAt(200, maximum - slider + 100, 5); // in view
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  int value = 0;
  XtVaGetValues(bar, XmNvalue, &value, nullptr);
  EXPECT_EQ(value, maximum - slider);
  EXPECT_EQ(data_.num_units, 0u);
  EXPECT_FALSE(data_.drawing);
}

TEST_F(Drawing, ScrollingAwayAndBackRepaints) {
  Start();
  for (auto [x, y] : {std::pair{20, 30}, {300, 250}, {300, 251}})
    ClickAt(x, y);
  Widget bar = VerticalScrollBar();
  ASSERT_NE(bar, nullptr);
  int value = 0;
  XtVaGetValues(bar, XmNvalue, &value, nullptr);
  ASSERT_EQ(value, 0);
  // Scroll the line out of view and back, as dragging the scroll bar would.
  XmScrollBarSetValues(bar, 600, 0, 0, 0, True);
  Pump();
  XmScrollBarSetValues(bar, 0, 0, 0, 0, True);
  Pump();
  EXPECT_EQ(View().values,
            Expected([&](Drawable d, GC gc) { Line(display(), d, gc, 20, 30, 300, 250); }).values);
}

TEST_F(Drawing, ShiftClickDeletesOneUnitAndRepaintsTheRest) {
  Start();
  for (auto [x, y] : {std::pair{50, 50}, {250, 250}, {251, 251}}) // A
    ClickAt(x, y);
  for (auto [x, y] : {std::pair{50, 250}, {250, 50}, {252, 52}}) // B, crossing A
    ClickAt(x, y);
  ASSERT_EQ(data_.num_units, 2u);

  ShiftClickAt(150, 150); // on the crossing, but no point there: nothing
  EXPECT_EQ(data_.num_units, 2u);

  ShiftClickAt(54, 246); // near B's first point
  ASSERT_EQ(data_.num_units, 1u);
  EXPECT_EQ(data_.units[0].points[0].x, 50);
  EXPECT_EQ(data_.units[0].points[0].y, 50);
  EXPECT_EQ(View().values,
            Expected([&](Drawable d, GC gc) { Line(display(), d, gc, 50, 50, 250, 250); }).values);
}

// A polyline along the work area's last column and last row leaves no pixel behind there.
TEST_F(Drawing, DeletionClearsUpToTheLastColumnAndRow) {
  Start();
  XtVaSetValues(data_.work_area, XmNwidth, 300, XmNheight, 250, nullptr);
  Pump();
  ASSERT_EQ(data_.width, 300);
  ASSERT_EQ(data_.height, 250);
  for (auto [x, y] : {std::pair{299, 10}, {299, 249}, {10, 249}, {11, 248}})
    ClickAt(x, y);
  ASSERT_EQ(data_.num_units, 1u);
  ASSERT_GT(WorkPixels(0, 0, 300, 250).count(black()), 0);
  ShiftClickAt(298, 12);
  EXPECT_EQ(data_.num_units, 0u);
  const Pixels after = WorkPixels(0, 0, 300, 250);
  EXPECT_EQ(after.count(background()), static_cast<long>(after.values.size()));
}

TEST_F(Drawing, ShiftClickWhileDrawingFixesAPointAndDeletesNothing) {
  Start();
  for (auto [x, y] : {std::pair{50, 50}, {250, 50}, {251, 51}})
    ClickAt(x, y);
  ClickAt(50, 200);
  ShiftClickAt(248, 53); // near the finished unit's last point
  EXPECT_EQ(data_.num_units, 1u);
  EXPECT_TRUE(data_.drawing);
  ASSERT_EQ(UnderConstruction(data_).num_points, 2u);
  EXPECT_EQ(UnderConstruction(data_).points[1].x, 248);
  EXPECT_EQ(UnderConstruction(data_).points[1].y, 53);
  MoveTo(300, 250);
  EXPECT_EQ(View().values, Expected([&](Drawable d, GC gc) {
                             Line(display(), d, gc, 50, 50, 250, 50);
                             Line(display(), d, gc, 50, 200, 248, 53);
                             Band(d, 248, 53, 300, 250);
                           }).values);
}

// A press that no motion came before, as when the view scrolls under a still pointer: the point
// is fixed where the press was, and the next motion draws the band from there alone.
TEST_F(Drawing, PressWithoutMotionFixesThePointUnderThePointer) {
  Start();
  ClickAt(100, 100);
  MoveTo(200, 100);
  Widget bar = VerticalScrollBar();
  ASSERT_NE(bar, nullptr);
  constexpr int kScrolled = 40;
  XmScrollBarSetValues(bar, kScrolled, 0, 0, 0, True);
  Pump();
  PressButton(display(), 1);
  ReleaseButton(display(), 1);
  Pump();
  ASSERT_EQ(UnderConstruction(data_).num_points, 2u);
  EXPECT_EQ(UnderConstruction(data_).points[1].x, 200);
  EXPECT_EQ(UnderConstruction(data_).points[1].y, 100 + kScrolled);

  MoveTo(300, 100 + kScrolled);
  // Only the rows that are still in view can be grabbed.
  const Pixels view = WorkPixels(0, kScrolled, kViewWidth, kViewHeight - kScrolled);
  const Pixels expected = Expected([&](Drawable d, GC gc) {
    Line(display(), d, gc, 100, 100, 200, 100 + kScrolled);
    Band(d, 200, 100 + kScrolled, 300, 100 + kScrolled);
  });
  EXPECT_EQ(view.values, RowsFrom(expected, kScrolled));
}

TEST_F(Drawing, FullStoreOverwritesTheLastUnitOnScreenToo) {
  Start();
  // 99 units out of view, the 100th in view.
  for (short i = 0; i < 99; ++i) {
    StartUnit(&data_, 700, static_cast<Position>(5 * i));
    EndUnit(&data_, 800, static_cast<Position>(5 * i));
    EndUnit(&data_, 800, static_cast<Position>(5 * i));
  }
  StartUnit(&data_, 50, 100);
  EndUnit(&data_, 250, 100);
  EndUnit(&data_, 250, 100);
  ASSERT_EQ(data_.num_units, 100u);

  ClickAt(50, 200);
  ClickAt(250, 200);
  testing::internal::CaptureStdout();
  ClickAt(250, 200);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "The graphic buffer is full, overwrite the last...\n");
  EXPECT_EQ(data_.num_units, 100u);
  EXPECT_EQ(data_.units[99].points[0].y, 200);
  EXPECT_EQ(data_.units[98].points[0].y, 5 * 98);
  EXPECT_EQ(View().values,
            Expected([&](Drawable d, GC gc) { Line(display(), d, gc, 50, 200, 250, 200); }).values);

  // Deleting from the full store makes room again.
  ShiftClickAt(50, 200);
  EXPECT_EQ(data_.num_units, 99u);
  ClickAt(60, 260);
  ClickAt(200, 260);
  ClickAt(200, 260);
  EXPECT_EQ(data_.num_units, 100u);
  EXPECT_EQ(data_.units[99].points[0].y, 260);
}

// A map with lines near the ends of the 16-bit range, loaded as they are or pushed there by a
// zoom to the given width. The view must show what painting every unit without culling shows.
struct FarCase {
  const char *name;
  const char *lines;
  Dimension width = 0; // 0: no zoom
  XPoint far = {};     // with a zoom, where the last point must have gone
};

void PrintTo(const FarCase &c, std::ostream *os) { *os << c.lines; }

class FarLines : public Drawing, public ::testing::WithParamInterface<FarCase> {};

TEST_P(FarLines, ArePaintedAsWithoutCulling) {
  const FarCase &c = GetParam();
  Start({"-xrm", std::string("quarn.lines: ") + c.lines});
  if (c.width) {
    XtVaSetValues(data_.work_area, XmNwidth, c.width, nullptr);
    Pump();
    ASSERT_EQ(data_.width, c.width);
    const Unit &unit = data_.units[0];
    ASSERT_GE(unit.num_points, 1u);
    EXPECT_EQ(unit.points[unit.num_points - 1].x, c.far.x);
    EXPECT_EQ(unit.points[unit.num_points - 1].y, c.far.y);
  }
  const Pixels expected = Expected([&](Drawable d, GC gc) {
    for (std::uint32_t i = 0; i < data_.num_units; ++i)
      XDrawLines(display(), d, gc, data_.units[i].points,
                 static_cast<int>(data_.units[i].num_points), CoordModeOrigin);
  });
  ASSERT_GT(expected.count(black()), 0) << "the case has no line in view";
  EXPECT_EQ(View().values, expected.values);
}

INSTANTIATE_TEST_SUITE_P(
    RangeEnds, FarLines,
    ::testing::Values(
        FarCase{"Right32765", "10_10, 32765_300"}, FarCase{"Right32766", "10_10, 32766_300"},
        FarCase{"Right32767", "10_10, 32767_300"}, FarCase{"Down32766", "10_10, 300_32766"},
        FarCase{"Down32767", "10_10, 300_32767"}, FarCase{"LeftMinus32768", "-32768_10, 300_200"},
        FarCase{"UpMinus32768", "300_200, 10_-32768"},
        FarCase{"Corners", "-32768_-32768, 32767_32767"},
        FarCase{"ZoomWraps", "10_10, 2048_10", 16000, {-32768, 10}}),
    [](const ::testing::TestParamInfo<FarCase> &info) { return info.param.name; });

} // namespace
