// End to end: the quarn binary on a private server, driven through XTest like a user, and judged
// by its standard output, its exit status, its pixels and the file that it saves.
#include <gtest/gtest.h>

#include "session.h"

namespace e2e {
namespace {

// Two polylines in the visible corner of the work area, clear of each other and of the towns.
// A click 5 pixels from the last point, across or down, adds a point: (200, 45) and (500, 180).
const Polyline kNorth = {{40, 40}, {200, 40}, {200, 45}, {230, 120}};
const Polyline kSouth = {{260, 180}, {495, 180}, {500, 180}, {420, 300}};

using Session = QuarnSession;

TEST_F(Session, DrawDeletePlaceActivateRemoveQuit) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  DrawPolyline(kNorth, 3, -4);
  DrawPolyline(kSouth, -4, 2);
  ASSERT_TRUE(WaitForLines(display_, window_, {kNorth, kSouth}));

  // Near the third point of the northern line only.
  ClickWork({203, 49}, true);
  ASSERT_TRUE(WaitForLines(display_, window_, {kSouth}));

  const XPoint at_a = {60, 240}, at_b = {140, 240};
  const std::vector<Window> towns = PlaceTowns({{"A", at_a}, {"B", at_b}});
  ASSERT_EQ(towns.size(), 2u);
  const Window town_a = towns[0], town_b = towns[1];
  ASSERT_TRUE(town_a && town_b);
  const Box box_a = Geometry(display_, town_a), box_b = Geometry(display_, town_b);
  EXPECT_TRUE(WaitForLines(display_, window_, {kSouth}, {box_a, box_b}));

  ClickCentre(display_, town_a);
  ASSERT_TRUE(quarn_->WaitForOutput("Activate A\n"));

  // The town goes silently: the next activation is the next line of output.
  ClickCentre(display_, town_b, true);
  EXPECT_TRUE(WaitUntil([&] { return !Viewable(display_, town_b); })) << "town B is still there";
  EXPECT_EQ(WaitForTowns(1), std::vector<Window>{town_a});
  ClickCentre(display_, town_a);
  ASSERT_TRUE(quarn_->WaitForOutput("Activate A\nActivate A\n"));
  // Where B stood the work area is bare again.
  EXPECT_TRUE(WaitForLines(display_, window_, {kSouth}, {box_a}));

  ASSERT_NO_FATAL_FAILURE(Quit());
  EXPECT_EQ(quarn_->output(), "Activate A\nActivate A\n");
}

TEST_F(Session, SavedMapComesBackThroughTheResourceDatabase) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  DrawPolyline(kNorth, -2, 4);
  DrawPolyline(kSouth, 4, -4);
  ASSERT_TRUE(WaitForLines(display_, window_, {kNorth, kSouth}));
  const XPoint at_alder = {60, 240}, at_brook = {140, 260};
  const std::vector<Window> towns = PlaceTowns({{"Alder", at_alder}, {"Brook", at_brook}});
  ASSERT_EQ(towns.size(), 2u);
  ASSERT_TRUE(towns[0]);
  SyncWith(towns[0], "Alder");

  const std::string path = home_ + "/saved-Map_1.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(path));
  EXPECT_EQ(FileText(path), "quarn.lines: 40_40, 200_40, 200_45, 230_120. 260_180, 495_180, "
                            "500_180, 420_300\n"
                            "quarn.towns: Alder, Brook\n"
                            "quarn*Alder.x: 60\n"
                            "quarn*Alder.y: 240\n"
                            "quarn*Brook.x: 140\n"
                            "quarn*Brook.y: 260\n");
  ASSERT_NO_FATAL_FAILURE(Quit());

  // A second run with the file as its user resources rebuilds the same map.
  ASSERT_NO_FATAL_FAILURE(Launch(WithEnvironment({{"XENVIRONMENT", path}})));
  const std::vector<Window> loaded = WaitForTowns(2);
  const Window alder_again = TownAt(loaded, at_alder), brook_again = TownAt(loaded, at_brook);
  ASSERT_TRUE(alder_again && brook_again);
  EXPECT_TRUE(WaitForLines(display_, window_, {kNorth, kSouth},
                           {Geometry(display_, alder_again), Geometry(display_, brook_again)}));
  ClickCentre(display_, alder_again);
  ClickCentre(display_, brook_again);
  EXPECT_TRUE(quarn_->WaitForOutput("Activate Alder\nActivate Brook\n"));
}

// Three towns named Mill, the easiest map to make, as the field keeps its name between clicks:
// after a save and a new start each stands where it was placed, not all at the last one's place.
TEST_F(Session, TownsOfOneNameComeBackEachAtItsOwnPlace) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const std::vector<XPoint> mills = {{100, 100}, {400, 150}, {250, 280}};
  SetTownName("Mill");
  for (size_t i = 0; i < mills.size(); ++i) {
    ClickWork(mills[i]);
    ASSERT_EQ(WaitForTowns(i + 1).size(), i + 1);
  }
  SetTownName("");
  SyncWith(TownAt(WaitForTowns(3), mills[0]), "Mill");
  const std::string path = home_ + "/mills.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(path));
  ASSERT_NO_FATAL_FAILURE(Quit());

  ASSERT_NO_FATAL_FAILURE(Launch(WithEnvironment({{"XENVIRONMENT", path}})));
  const std::vector<Window> loaded = WaitForTowns(3);
  ASSERT_EQ(loaded.size(), 3u);
  for (size_t i = 0; i < mills.size(); ++i) {
    const Box box = Geometry(display_, loaded[i]); // stacked in the order loaded
    EXPECT_TRUE(box.x == mills[i].x && box.y == mills[i].y)
        << "Mill " << i << " at (" << box.x << "," << box.y << ")";
  }
}

} // namespace
} // namespace e2e
