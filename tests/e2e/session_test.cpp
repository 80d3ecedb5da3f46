// End to end: the quarn binary on a private server, driven through XTest like a user, and judged
// by its standard output, its exit status, its pixels and the file that it saves.
#include <gtest/gtest.h>

#include "../support/xvfb.h"
#include "quarn_process.h"
#include "screen.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace e2e {
namespace {

// Two polylines in the visible corner of the work area, clear of each other and of the towns.
// A click 5 pixels from the last point, across or down, adds a point: (200, 45) and (500, 180).
const Polyline kNorth = {{40, 40}, {200, 40}, {200, 45}, {230, 120}};
const Polyline kSouth = {{260, 180}, {495, 180}, {500, 180}, {420, 300}};

class Session : public ::testing::Test {
protected:
  void SetUp() override {
    home_ = IsolateResources();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "cannot open " << server_.name();
    XSetErrorHandler(IgnoreXErrors);
  }

  void TearDown() override {
    quarn_.reset();
    if (display_)
      XCloseDisplay(display_);
    std::filesystem::remove_all(home_);
  }

  // Starts quarn and waits for its main window.
  void Launch(const std::vector<std::pair<std::string, std::string>> &env = {}) {
    quarn_ = std::make_unique<QuarnProcess>(env);
    std::optional<MainWindow> found;
    ASSERT_TRUE(WaitUntil([&] { return (found = FindMainWindow(display_)).has_value(); }))
        << "quarn's main window did not appear; standard output "
        << ::testing::PrintToString(quarn_->output());
    window_ = *found;
  }

  void ClickWork(XPoint at, bool shift = false) {
    ClickIn(display_, window_.work_area, at.x, at.y, shift);
  }

  // Clicks each point, then finishes next to the last one, off by (dx, dy).
  void DrawPolyline(const Polyline &line, short dx, short dy) {
    for (XPoint point : line)
      ClickWork(point);
    ClickWork({static_cast<short>(line.back().x + dx), static_cast<short>(line.back().y + dy)});
  }

  // Replaces the text field's text: select all, then type over it (or delete it).
  void SetTownName(const std::string &name) {
    ClickIn(display_, window_.text_field, Geometry(display_, window_.text_field).width - 10, 10);
    PressChord(display_, "Control_L", "slash");
    if (name.empty())
      PressKey(display_, "BackSpace");
    else
      TypeText(display_, name);
  }

  // Waits for the work area to hold exactly count town buttons and gives their windows.
  std::vector<Window> WaitForTowns(size_t count) {
    std::vector<Window> towns;
    const bool done = WaitUntil([&] {
      towns = ViewableChildren(display_, window_.work_area);
      return towns.size() == count;
    });
    EXPECT_TRUE(done) << "the work area holds " << towns.size() << " towns, waited for " << count;
    return towns;
  }

  // The town window standing at the given place in the work area; fails if there is none.
  Window TownAt(const std::vector<Window> &towns, XPoint at) {
    for (Window town : towns) {
      const Box box = Geometry(display_, town);
      if (box.x == at.x && box.y == at.y)
        return town;
    }
    ADD_FAILURE() << "no town at (" << at.x << "," << at.y << ")";
    return 0;
  }

  // Places each town in turn, waiting for its button, and empties the text field again.
  // Gives the towns' windows in the order placed.
  std::vector<Window> PlaceTowns(const std::vector<std::pair<std::string, XPoint>> &places) {
    for (size_t i = 0; i < places.size(); ++i) {
      SetTownName(places[i].first);
      ClickWork(places[i].second);
      if (WaitForTowns(i + 1).size() != i + 1)
        return {};
    }
    SetTownName("");
    const std::vector<Window> towns = ViewableChildren(display_, window_.work_area);
    std::vector<Window> placed;
    for (const auto &place : places)
      placed.push_back(TownAt(towns, place.second));
    return placed;
  }

  // Opens the File menu from the menu bar and clicks its entry: 0 "Save...", 1 "Quit".
  void ChooseFileEntry(size_t index) {
    ClickCentre(display_, window_.file_cascade);
    std::vector<Window> entries;
    ASSERT_TRUE(WaitUntil([&] { return (entries = PostedMenuEntries(display_)).size() == 2; }))
        << "the File menu did not open with two entries";
    ClickCentre(display_, entries[index]);
  }

  // Quits through File > Quit and waits until its windows are gone from the server.
  void Quit() {
    ChooseFileEntry(1);
    int status = -1;
    ASSERT_TRUE(quarn_->WaitForExit(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    ASSERT_TRUE(WaitUntil([&] { return FindTopLevel(display_, "quarn") == 0; }))
        << "quarn's window outlived it";
  }

  // File > Save..., the path typed over the selection, then OK.
  void SaveAs(const std::string &path) {
    ChooseFileEntry(0);
    Window dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = FindTopLevel(display_, "Save graphics_popup")); }))
        << "the save dialog did not appear";
    const std::vector<Window> box = ViewableChildren(display_, dialog);
    ASSERT_EQ(box.size(), 1u);
    // The filter and the selection are the childless windows of the box, the selection lowest.
    std::vector<Window> texts;
    for (Window child : ViewableChildren(display_, box[0]))
      if (Children(display_, child).empty())
        texts.push_back(child);
    ASSERT_EQ(texts.size(), 2u);
    const Window selection =
        Geometry(display_, texts[0]).y > Geometry(display_, texts[1]).y ? texts[0] : texts[1];
    ClickCentre(display_, selection);
    PressChord(display_, "Control_L", "slash");
    TypeText(display_, path);

    // The buttons are gadgets, without windows of their own; OK is the leftmost, in the row
    // below the selection. Along the middle of that row the first pixel off the background is
    // the edge of OK.
    const Box text = Geometry(display_, selection);
    const Box all = Geometry(display_, box[0]);
    const int row = (text.y + text.height + all.height) / 2;
    const Pixels line = Grab(display_, box[0], 0, row, all.width, 1);
    const unsigned long background = line.at(text.x / 2, 0);
    int edge = text.x;
    while (edge < all.width && line.at(edge, 0) == background)
      ++edge;
    ASSERT_LT(edge, text.x + all.width / 4) << "no OK button found in the dialog";
    ClickIn(display_, box[0], edge + 12, row);
    EXPECT_TRUE(WaitUntil([&] { return !Viewable(display_, dialog); }))
        << "the save dialog stayed up after OK";
  }

  PrivateServer server_;
  std::string home_;
  Display *display_ = nullptr;
  std::unique_ptr<QuarnProcess> quarn_;
  MainWindow window_;
};

std::string FileText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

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
  const Window alder = towns[0];
  ASSERT_TRUE(alder);

  const std::string path = home_ + "/saved-Map_1.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(path));
  // Handled after OK, so the file is complete.
  ClickCentre(display_, alder);
  ASSERT_TRUE(quarn_->WaitForOutput("Activate Alder\n"));
  EXPECT_EQ(FileText(path), "quarn.lines: 40_40, 200_40, 200_45, 230_120. 260_180, 495_180, "
                            "500_180, 420_300\n"
                            "quarn.towns: Alder, Brook\n"
                            "quarn*Alder.x: 60\n"
                            "quarn*Alder.y: 240\n"
                            "quarn*Brook.x: 140\n"
                            "quarn*Brook.y: 260\n");
  ASSERT_NO_FATAL_FAILURE(Quit());

  // A second run with the file as its user resources rebuilds the same map.
  ASSERT_NO_FATAL_FAILURE(Launch({{"XENVIRONMENT", path}}));
  const std::vector<Window> loaded = WaitForTowns(2);
  const Window alder_again = TownAt(loaded, at_alder), brook_again = TownAt(loaded, at_brook);
  ASSERT_TRUE(alder_again && brook_again);
  EXPECT_TRUE(WaitForLines(display_, window_, {kNorth, kSouth},
                           {Geometry(display_, alder_again), Geometry(display_, brook_again)}));
  ClickCentre(display_, alder_again);
  ClickCentre(display_, brook_again);
  EXPECT_TRUE(quarn_->WaitForOutput("Activate Alder\nActivate Brook\n"));
}

} // namespace
} // namespace e2e
