// End to end: the view never rescales or hides the map by accident. Keys and the wheel on the
// way to the map leave the scales alone, the wheel over a town scrolls, and lines at the ends
// of the coordinate range show.
#include <gtest/gtest.h>

#include "session.h"

#include <optional>
#include <utility>

namespace e2e {
namespace {

constexpr char kMap[] = "quarn.lines: 333_333, 777_555\n"
                        "quarn.towns: Alder\n"
                        "quarn*Alder.x: 300\n"
                        "quarn*Alder.y: 240\n";

class View : public QuarnSession {
protected:
  void LaunchWith(const std::string &resources) {
    WriteFile(home_ + "/map.ad", resources);
    ASSERT_NO_FATAL_FAILURE(Launch(WithEnvironment({{"XENVIRONMENT", home_ + "/map.ad"}})));
  }

  // The town of the map, which the syncs click.
  Window Alder() {
    const std::vector<Window> towns = WaitForTowns(1);
    if (towns.empty())
      return 0;
    SyncWith(towns[0], "Alder");
    return towns[0];
  }

  // A notch of the wheel at a window's middle (or at the place given in it), pressed and
  // released.
  void WheelIn(Window window, unsigned button, bool shift = false,
               std::optional<XPoint> at = std::nullopt) {
    int x = 0, y = 0;
    RootPosition(display_, window, &x, &y);
    const Box box = Geometry(display_, window);
    const XPoint spot =
        at.value_or(XPoint{static_cast<short>(box.width / 2), static_cast<short>(box.height / 2)});
    (shift ? ShiftClick : Click)(display_, x + spot.x, y + spot.y, button);
  }
};

// Right and Left with the pointer over the map, and ten notches down and ten up over each scale's
// bar and over its label, as the pointer passes on its way to the map: nothing is rescaled,
// nothing moves.
TEST_F(View, KeysAndTheWheelOnTheWayToTheMapLeaveItAlone) {
  ASSERT_NO_FATAL_FAILURE(LaunchWith(kMap));
  const Window alder = Alder();
  ASSERT_NE(alder, 0u);
  int x = 0, y = 0;
  RootPosition(display_, window_.work_area, &x, &y);
  MovePointer(display_, x + 300, y + 100);
  for (const char *key : {"Right", "Left", "End", "Home"})
    PressKey(display_, key);
  for (const Window scale : Scales()) {
    const Window bar = Children(display_, scale).at(0);
    const Box bar_box = Geometry(display_, bar);
    ASSERT_GT(bar_box.y, 2) << "no label above the scale's bar";
    // The label's place: the scale's own window, above the bar.
    const XPoint label = {static_cast<short>(bar_box.x + bar_box.width / 2),
                          static_cast<short>(bar_box.y / 2)};
    for (const auto &[window, at] : {std::pair{bar, std::optional<XPoint>{}},
                                     std::pair{scale, std::optional<XPoint>{label}}}) {
      // The view goes down and back: quarn has seen every notch once it is at the top again.
      for (int i = 0; i < 10; ++i)
        WheelIn(window, 5, false, at);
      ASSERT_TRUE(WaitUntil([&] { return VisiblePart(display_, window_.work_area).y > 0; }))
          << (window == bar ? "over the bar" : "over the label");
      for (int i = 0; i < 10; ++i)
        WheelIn(window, 4, false, at);
      ASSERT_TRUE(WaitUntil([&] { return VisiblePart(display_, window_.work_area).y == 0; }));
    }
  }
  ASSERT_NO_FATAL_FAILURE(Sync());
  EXPECT_TRUE(WaitForWorkAreaSize(1000, 1000));
  EXPECT_EQ(Geometry(display_, alder).x, 300);
  const std::string saved = home_ + "/saved.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(saved));
  EXPECT_EQ(FileText(saved), kMap);
}

// The wheel over a town scrolls the view, with or without Shift, and never activates or removes
// the town.
TEST_F(View, TheWheelOverATownScrolls) {
  ASSERT_NO_FATAL_FAILURE(LaunchWith(kMap));
  const Window alder = Alder();
  ASSERT_NE(alder, 0u);
  struct Step {
    unsigned button;
    bool shift;
    int dx, dy; // the way the view must go
  };
  for (const Step step :
       {Step{5, false, 0, 1}, Step{7, false, 1, 0}, Step{4, true, -1, 0}, Step{5, true, 1, 0}}) {
    const Box before = VisiblePart(display_, window_.work_area);
    WheelIn(alder, step.button, step.shift);
    const auto sign = [](int d) { return (d > 0) - (d < 0); };
    ASSERT_TRUE(WaitUntil([&] {
      const Box now = VisiblePart(display_, window_.work_area);
      return sign(now.x - before.x) == step.dx && sign(now.y - before.y) == step.dy;
    })) << "the view did not scroll for button "
        << step.button << (step.shift ? " with Shift" : "");
  }
  ASSERT_NO_FATAL_FAILURE(Sync()); // the first line printed is this click's
  EXPECT_EQ(WaitForTowns(1), std::vector<Window>{alder});
}

// Lines whose points lie at the ends of the range, loaded so or taken there by a zoom.
TEST_F(View, LinesAtTheEndsOfTheRangeShow) {
  const Polyline right = {{10, 10}, {32766, 300}}, down = {{20, 10}, {300, 32767}},
                 left = {{-32768, 10}, {300, 200}};
  ASSERT_NO_FATAL_FAILURE(LaunchWith("quarn.lines: 10_10, 32766_300. 20_10, 300_32767. "
                                     "-32768_10, 300_200\n"));
  EXPECT_TRUE(WaitForLines(display_, window_, {right, down, left}));
  quarn_.reset();
  ASSERT_TRUE(WaitUntil([&] { return FindTopLevel(display_, "quarn") == 0; }));

  // Sixteen times as wide: 2048 becomes 32768, which wraps to -32768.
  ASSERT_NO_FATAL_FAILURE(LaunchWith("quarn.lines: 10_10, 2048_10, 2048_20\n"));
  FocusScale(display_, Scales().at(0));
  PressKey(display_, "End");
  ASSERT_TRUE(WaitForWorkAreaSize(16000, 1000));
  window_.view = VisiblePart(display_, window_.work_area);
  EXPECT_TRUE(WaitForLines(display_, window_, {{{160, 10}, {-32768, 10}, {-32768, 20}}}));
}

} // namespace
} // namespace e2e
