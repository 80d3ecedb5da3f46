// Zooming through the scales: the resize callback rescales points and towns, and the
// exposure that the size change causes repaints them at their new places.
#include "app_fixture.h"

#include "drawing/towns.h"
#include "drawing/unit_store.h"
#include "shell/main_window.h"

#include <Xm/Scale.h>

namespace {

class Zoom : public QuarnApp {
protected:
  void SetScale(const char *name, int value) {
    Widget scale = XtNameToWidget(XtParent(data_.textf), name);
    XmScaleSetValue(scale, value);
    ValueCB(scale, data_.work_area, nullptr);
    Pump();
  }
  Position TownX() {
    Position x = 0;
    XtVaGetValues(WorkAreaChildren(data_.work_area)[0], XmNx, &x, nullptr);
    return x;
  }
};

TEST_F(Zoom, ScalesMovePointsAndTownsInProportion) {
  Start();
  for (auto [x, y] : {std::pair{100, 100}, {333, 100}, {333, 200}, {334, 201}})
    ClickAt(x, y);
  SetTownName("Alder");
  ClickAt(333, 250);
  SetTownName("");
  ClickAt(20, 280); // a polyline left under construction
  ClickAt(60, 280);

  SetScale("scale_w", 1500);
  EXPECT_EQ(data_.width, 1500);
  EXPECT_EQ(data_.height, 1000);
  const Unit &unit = data_.units[0];
  EXPECT_EQ(unit.points[0].x, 150);
  EXPECT_EQ(unit.points[1].x, 499); // 499.5 truncated
  EXPECT_EQ(unit.points[2].y, 200);
  EXPECT_EQ(TownX(), 499);                             // keeps its place next to the point
  EXPECT_EQ(UnderConstruction(data_).points[1].x, 60); // not rescaled
  // The size change discarded the window's contents and the repaint drew the new map.
  EXPECT_EQ(View().values.size(), Expected([&](Drawable, GC) {}).values.size());
  const Pixels view = View();
  EXPECT_EQ(view.at(300, 100), black());
  EXPECT_EQ(view.at(120, 100), background());

  SetScale("scale_w", 1000);
  EXPECT_EQ(unit.points[1].x, 332); // nearest float to 2/3: drifts toward the origin
  EXPECT_EQ(TownX(), 332);

  SetScale("scale_h", 1000); // the size it already has: no resize, nothing moves
  EXPECT_EQ(unit.points[2].y, 200);
  SetScale("scale_h", 500);
  EXPECT_EQ(unit.points[2].y, 100);
  EXPECT_EQ(data_.height, 500);
}

} // namespace
