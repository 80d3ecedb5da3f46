// End to end: the work area always shows the map that the program holds. Every few steps of a
// session the test forces a full repaint (a window of its own over the whole view, taken away)
// and compares the pixels before and after, and both with the map drawn by the test itself.
#include <gtest/gtest.h>

#include "screen_model.h"
#include "support/random_point.h"

#include <random>

namespace e2e {
namespace {

XPoint P(int x, int y) { return {static_cast<short>(x), static_cast<short>(y)}; }

class Screen : public QuarnSession {
protected:
  // Starts quarn; foreground and background are the work area's colours, the background read
  // from the empty work area unless given.
  void Start(const std::vector<std::string> &args = {},
             std::optional<unsigned long> foreground = std::nullopt,
             std::optional<unsigned long> background = std::nullopt, const Environment &env = {}) {
    LaunchOptions options = WithEnvironment(env);
    options.args = args;
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    view_ = window_.view;
    foreground_ = foreground.value_or(BlackPixel(display_, DefaultScreen(display_)));
    if (background) {
      background_ = *background;
    } else {
      const Pixels corner = Grab(display_, window_.work_area, view_.x, view_.y, 1, 1);
      background_ = corner.at(0, 0);
    }
  }

  std::vector<Box> TownBoxes() const {
    std::vector<Box> boxes;
    for (const ScreenModel::Town &town : model_.towns)
      boxes.push_back(town.box());
    return boxes;
  }

  bool InTown(XPoint p, int margin = 0) const {
    return std::any_of(model_.towns.begin(), model_.towns.end(), [&](const auto &town) {
      const Box box = town.box();
      return p.x >= box.x - margin && p.x < box.x + box.width + margin && p.y >= box.y - margin &&
             p.y < box.y + box.height + margin;
    });
  }

  // Inside the view by margin and clear of every town by margin.
  bool Free(XPoint p, int margin) const {
    return p.x >= view_.x + margin && p.y >= view_.y + margin &&
           p.x < view_.x + view_.width - margin && p.y < view_.y + view_.height - margin &&
           !InTown(p, margin);
  }

  std::optional<XPoint> RandomFreePoint(int margin) {
    return RandomPointIn(view_, random_, [&](XPoint p) { return Free(p, margin); });
  }

  void Root(XPoint p, int *x, int *y) {
    RootPosition(display_, window_.work_area, x, y);
    *x += p.x, *y += p.y;
  }

  // A press of a button at a free point of the work area, and its release.
  void PressAt(XPoint p, unsigned button = 1, bool shift = false) {
    // The pointer moves there first: the band follows it even when the press places a town.
    model_.Motion(p);
    if (button <= 3)
      model_.Press(p, shift);
    int x, y;
    Root(p, &x, &y);
    if (shift)
      ShiftClick(display_, x, y, button);
    else
      Click(display_, x, y, button);
  }

  // The pointer moved there with no button held: a motion over a town goes to the town.
  void MoveTo(XPoint p) {
    if (!InTown(p))
      model_.Motion(p);
    int x, y;
    Root(p, &x, &y);
    MovePointer(display_, x, y);
  }

  // Pressed at p, moved to q with the button held, released there: the work area keeps the
  // pointer while the button is held, over towns too.
  void DragWith(unsigned button, XPoint p, XPoint q) {
    model_.Motion(p);
    model_.Press(p, false);
    int x, y;
    Root(p, &x, &y);
    MovePointer(display_, x, y);
    PressButton(display_, button);
    Root(q, &x, &y);
    MovePointer(display_, x, y);
    model_.Motion(q);
    ReleaseButton(display_, button);
  }

  void SetName(const std::string &name) {
    SetTownName(name);
    model_.name = name;
  }

  // Places a town at p, which must be free, and waits for its button.
  void PlaceTown(const std::string &name, XPoint p) {
    SetName(name);
    std::vector<Window> before = ViewableChildren(display_, window_.work_area);
    PressAt(p);
    const std::vector<Window> after = WaitForTowns(before.size() + 1);
    ASSERT_EQ(after.size(), before.size() + 1);
    // The newest town is the last child in stacking order.
    const Box box = Geometry(display_, after.back());
    ASSERT_TRUE(box.x == p.x && box.y == p.y) << "the topmost town is at (" << box.x << "," << box.y
                                              << "), placed at (" << p.x << "," << p.y << ")";
    model_.towns.back().window = after.back();
    model_.towns.back().width = box.width;
    model_.towns.back().height = box.height;
    SetName("");
  }

  // The town whose button takes a click in its middle, wholly in view.
  std::optional<size_t> ClickableTown() {
    for (size_t i = model_.towns.size(); i-- > 0;) {
      const Box box = model_.towns[i].box();
      if (box.x < view_.x + 2 || box.y < view_.y + 2 ||
          box.x + box.width > view_.x + view_.width - 2 ||
          box.y + box.height > view_.y + view_.height - 2)
        continue;
      Window top = 0;
      int cx, cy;
      XTranslateCoordinates(display_, window_.work_area, window_.work_area, box.x + box.width / 2,
                            box.y + box.height / 2, &cx, &cy, &top);
      if (top == model_.towns[i].window)
        return i;
    }
    return std::nullopt;
  }

  // The keyboard focus may have gone to a town out of view, which the main window then scrolls
  // into view: after a town is removed or a dialog is closed.
  void FocusSettled() {
    ASSERT_NO_FATAL_FAILURE(Barrier());
    view_ = VisiblePart(display_, window_.work_area);
  }

  // A click in the middle of a town: neither the motion there nor the press reaches the work
  // area.
  void ClickTown(const ScreenModel::Town &town, bool shift) {
    ClickCentre(display_, town.window, shift);
  }

  // A town in view for Sync() to click; one is placed when none can take the click.
  void ChooseSyncTown() {
    view_ = VisiblePart(display_, window_.work_area);
    auto town = ClickableTown();
    if (!town) {
      // Room for the button, wholly in view.
      std::optional<XPoint> at;
      for (int attempt = 0; attempt < 50 && !at; ++attempt)
        if ((at = RandomFreePoint(3)) &&
            (at->x + 90 > view_.x + view_.width || at->y + 40 > view_.y + view_.height))
          at.reset();
      // Zoomed down near the smallest size, the lines may fill the view: a page up on a side
      // below 1000 spreads them out, and its own barrier finds a town or a place.
      for (const bool width : {true, false}) {
        const unsigned value = width ? model_.width : model_.height;
        if (!at && value < 1000) {
          ASSERT_NO_FATAL_FAILURE(Zoom(width, "Control_L", "Right", value + 1590));
          return;
        }
      }
      ASSERT_TRUE(at) << "no free place for a town";
      ASSERT_NO_FATAL_FAILURE(PlaceTown("Sync", *at));
      town = ClickableTown();
      ASSERT_TRUE(town) << "the new town at (" << at->x << "," << at->y << ") "
                        << model_.towns.back().width << "x" << model_.towns.back().height
                        << " takes no click; " << State();
    }
    SyncWith(model_.towns[*town].window, model_.towns[*town].name);
  }

  // Everything sent so far has been handled and drawn, and the output is the model's.
  void Barrier() {
    ASSERT_NO_FATAL_FAILURE(ChooseSyncTown());
    ASSERT_NO_FATAL_FAILURE(Sync(model_.output));
    model_.output.clear();
  }

  // A window of the test's own over the rectangle of the view, mapped and taken away.
  void Cover(const Box &box) {
    int x, y;
    Root({static_cast<short>(box.x), static_cast<short>(box.y)}, &x, &y);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    const Window cover =
        XCreateWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(box.width),
                      static_cast<unsigned>(box.height), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, cover);
    XSync(display_, False);
    XDestroyWindow(display_, cover);
    XSync(display_, False);
  }

  std::string State() const {
    std::ostringstream text;
    const auto point = [&](XPoint p) { text << " (" << p.x << "," << p.y << ")"; };
    text << "view " << view_.x << "," << view_.y << " " << view_.width << "x" << view_.height
         << ", size " << model_.width << "x" << model_.height << ", " << model_.units.size()
         << " units, " << model_.towns.size() << " towns";
    if (model_.drawing) {
      text << "; drawing, anchor";
      point(model_.anchor);
      text << ", pointer";
      point(model_.pointer);
      text << ", fixed";
      for (XPoint p : model_.drawn)
        point(p);
    }
    return text.str();
  }

  // The pixels now, the pixels after a full repaint, and the map as the test draws it, all
  // equal outside the towns.
  void Check(const std::string &when) {
    ASSERT_NO_FATAL_FAILURE(Barrier());
    const Pixels before =
        Grab(display_, window_.work_area, view_.x, view_.y, view_.width, view_.height);
    Cover(view_);
    ASSERT_NO_FATAL_FAILURE(Barrier());
    const Pixels after =
        Grab(display_, window_.work_area, view_.x, view_.y, view_.width, view_.height);
    const std::vector<Box> towns = TownBoxes();
    const auto [changed, where] = Differences(before, after, view_, towns);
    ASSERT_EQ(changed, 0) << when << ": pixels changed by a full repaint:" << where;
    const Pixels reference =
        model_.Reference(display_, window_.work_area, view_, foreground_, background_);
    const auto [wrong, which] = Differences(after, reference, view_, towns);
    if (wrong != 0) // the program's own account of its map tells a wrong model from a wrong screen
      SaveAndCompare("mismatch.ad");
    ASSERT_EQ(wrong, 0) << when << ": pixels differ from the map:" << which << "; " << State();
    ++checks_;
  }

  void SaveAndCompare(const std::string &name) {
    const std::string path = home_ + "/" + name;
    ASSERT_NO_FATAL_FAILURE(ChooseSyncTown());
    ASSERT_NO_FATAL_FAILURE(SaveAs(path, model_.output));
    model_.output.clear();
    EXPECT_EQ(FileText(path), model_.SavedFile());
  }

  // Keys on a scale: Left and Right step by 1, with Control by a tenth of the range, Home and
  // End go to the ends.
  void Zoom(bool width, const char *modifier, const char *key, unsigned to) {
    const std::vector<Window> scales = Scales();
    ASSERT_EQ(scales.size(), 2u);
    FocusScale(display_, scales[width ? 0 : 1]);
    if (modifier)
      PressChord(display_, modifier, key);
    else
      PressKey(display_, key);
    if (width)
      model_.Rescale(to, model_.height);
    else
      model_.Rescale(model_.width, to);
    ASSERT_TRUE(WaitForWorkAreaSize(model_.width, model_.height));
    ASSERT_TRUE(WaitUntil([&] {
      return std::all_of(model_.towns.begin(), model_.towns.end(), [&](const auto &town) {
        const Box at = Geometry(display_, town.window);
        return at.x == town.at.x && at.y == town.at.y;
      });
    })) << "the towns did not move to their rescaled places";
    // The view may move after the size has changed, as the scroll bars follow.
    ASSERT_NO_FATAL_FAILURE(Barrier());
    view_ = VisiblePart(display_, window_.work_area);
  }

  // A wheel notch (buttons 4 to 7, Shift with 4 and 5) at a free point; waits for the view to
  // move when it can.
  void Wheel(XPoint at, unsigned button, bool shift) {
    const Box work = Geometry(display_, window_.work_area);
    const bool across = button >= 6 || shift, back = button == 4 || button == 6;
    const bool can = across ? (back ? view_.x > 0 : view_.x + view_.width < work.width)
                            : (back ? view_.y > 0 : view_.y + view_.height < work.height);
    const Box old = view_;
    PressAt(at, button, shift);
    if (can) {
      ASSERT_TRUE(WaitUntil([&] {
        view_ = VisiblePart(display_, window_.work_area);
        return view_.x != old.x || view_.y != old.y;
      })) << "the view did not scroll for button "
          << button << (shift ? " with Shift" : "");
    } else {
      view_ = old;
    }
  }

  ScreenModel model_;
  Box view_;
  unsigned long foreground_ = 0, background_ = 0;
  std::mt19937 random_{11};
  int checks_ = 0;
};

// Lines in the work area's colours, white on black here, the band their XOR; restored whole by
// an exposure while a polyline is being drawn.
TEST_F(Screen, LinesShowInTheWorkAreasColoursAndAnExposureRestoresTheDrawing) {
  ASSERT_NO_FATAL_FAILURE(
      Start({"-xrm", "*work_area.background: black", "-xrm", "*work_area.foreground: white"},
            WhitePixel(display_, DefaultScreen(display_)),
            BlackPixel(display_, DefaultScreen(display_))));
  for (const XPoint p : {P(40, 40), P(300, 60), P(200, 250), P(202, 252)})
    PressAt(p);
  for (const XPoint p : {P(60, 200), P(400, 100), P(450, 300)})
    PressAt(p);
  MoveTo(P(100, 320));
  ASSERT_NO_FATAL_FAILURE(Check("while drawing, white on black"));
  // The help dialog over the drawing, and a window over part of the band.
  ASSERT_NO_FATAL_FAILURE(ShowAndCloseHelp());
  ASSERT_NO_FATAL_FAILURE(Check("after the help dialog"));
  Cover({200, 150, 100, 200});
  MoveTo(P(500, 50));
  ASSERT_NO_FATAL_FAILURE(Check("after a partial cover and a motion"));
  PressAt(P(500, 50));
  PressAt(P(501, 51));
  ASSERT_NO_FATAL_FAILURE(Check("finished"));
  ASSERT_NO_FATAL_FAILURE(SaveAndCompare("dark.ad"));
}

TEST_F(Screen, DefaultColoursAreBlackLinesOnTheUsualBackground) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const XPoint p : {P(30, 30), P(330, 80), P(331, 81)})
    PressAt(p);
  ASSERT_NO_FATAL_FAILURE(Check("one line"));
  ASSERT_TRUE(WaitForLines(display_, window_, model_.units, TownBoxes()));
}

// The wheel scrolls and never draws: no polyline from three notches, no town from a notch with
// a name typed.
TEST_F(Screen, TheWheelScrollsTheViewAndNeverDraws) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (int i = 0; i < 3; ++i)
    ASSERT_NO_FATAL_FAILURE(Wheel(P(view_.x + 200, view_.y + 150), 5, false));
  EXPECT_GT(view_.y, 0);
  const int down = view_.y;
  ASSERT_NO_FATAL_FAILURE(Wheel(P(view_.x + 200, view_.y + 150), 4, false));
  EXPECT_LT(view_.y, down);
  ASSERT_NO_FATAL_FAILURE(Wheel(P(view_.x + 200, view_.y + 150), 5, true));
  EXPECT_GT(view_.x, 0);
  const int right = view_.x;
  ASSERT_NO_FATAL_FAILURE(Wheel(P(view_.x + 200, view_.y + 150), 7, false));
  EXPECT_GT(view_.x, right);
  ASSERT_NO_FATAL_FAILURE(Wheel(P(view_.x + 200, view_.y + 150), 6, false));
  EXPECT_EQ(view_.x, right);
  ASSERT_NO_FATAL_FAILURE(Wheel(P(view_.x + 200, view_.y + 150), 4, true));
  EXPECT_EQ(view_.x, 0);

  SetName("Wheel");
  for (unsigned button : {4u, 5u, 5u})
    ASSERT_NO_FATAL_FAILURE(Wheel(P(view_.x + 250, view_.y + 100), button, false));
  SetName("");
  ASSERT_NO_FATAL_FAILURE(Check("after the wheel"));
  EXPECT_TRUE(ViewableChildren(display_, window_.work_area).size() == model_.towns.size());
  ASSERT_NO_FATAL_FAILURE(SaveAndCompare("wheel.ad"));
  EXPECT_TRUE(model_.units.empty());
}

// Points past the 100th replace the last one, on the screen too.
TEST_F(Screen, PointsPastTheHundredthLeaveNoSegmentBehind) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (int i = 0; i < 104; ++i)
    PressAt(P(20 + (i % 26) * 20, 20 + (i / 26) * 70 + (i % 2) * 30));
  ASSERT_NO_FATAL_FAILURE(Check("a polyline of 104 clicks in progress"));
  PressAt(model_.anchor);
  ASSERT_NO_FATAL_FAILURE(Check("finished"));
  ASSERT_EQ(model_.units.size(), 1u);
  EXPECT_EQ(model_.units[0].size(), 100u);
  ASSERT_NO_FATAL_FAILURE(SaveAndCompare("long.ad"));
}

// After a zoom to a wide, low work area a deletion clears what the deleted line covered, across
// the whole width; a crossing line stays whole.
TEST_F(Screen, DeletionAfterAZoomLeavesOnlyTheRest) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The town that the checks click, out of the lines' way.
  ASSERT_NO_FATAL_FAILURE(PlaceTown("Sync", P(540, 20)));
  ASSERT_NO_FATAL_FAILURE(Zoom(false, nullptr, "Home", 100));
  for (const XPoint p : {P(120, 20), P(520, 80), P(522, 82)})
    PressAt(p);
  for (const XPoint p : {P(150, 80), P(500, 10), P(501, 11)})
    PressAt(p);
  ASSERT_NO_FATAL_FAILURE(Check("two crossing lines"));
  PressAt(P(521, 79), 1, true);
  ASSERT_EQ(model_.units.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(Check("after the deletion"));
}

// A zoom while drawing scales the polyline in progress with the map: one shape in one scale on
// the screen and in the file.
TEST_F(Screen, ZoomWhileDrawingScalesThePolylineInProgress) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const XPoint p : {P(50, 50), P(150, 90), P(250, 60)})
    PressAt(p);
  MoveTo(P(300, 200));
  ASSERT_NO_FATAL_FAILURE(Zoom(true, nullptr, "Right", 1001));
  ASSERT_NO_FATAL_FAILURE(Check("after one step wider"));
  ASSERT_NO_FATAL_FAILURE(Zoom(true, "Control_L", "Right", 2591));
  ASSERT_NO_FATAL_FAILURE(Check("after a tenth of the range"));
  MoveTo(P(100, 300));
  PressAt(P(100, 300));
  ASSERT_NO_FATAL_FAILURE(Zoom(false, "Control_L", "Left", 100));
  ASSERT_NO_FATAL_FAILURE(Check("after a zoom down"));
  PressAt(model_.anchor);
  ASSERT_EQ(model_.units.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(SaveAndCompare("zoomed.ad"));
}

// The later of two overlapping towns is on top, while editing and after the saved map is
// loaded again at the next start.
TEST_F(Screen, StackingOfTownsSurvivesSaveAndReload) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Upper is placed up and left of Lower, so that the click that places it misses Lower.
  ASSERT_NO_FATAL_FAILURE(PlaceTown("Lower", P(100, 100)));
  ASSERT_NO_FATAL_FAILURE(PlaceTown("Upper", P(85, 90)));
  ASSERT_NO_FATAL_FAILURE(PlaceTown("Apart", P(300, 200)));
  const XPoint overlap = P(110, 108);
  const auto click = [&](bool shift) {
    ClickIn(display_, window_.work_area, overlap.x, overlap.y, shift);
  };
  click(false);
  ASSERT_TRUE(quarn_->WaitForOutput("Activate Upper\n"));
  ASSERT_NO_FATAL_FAILURE(SaveAndCompare("towns.ad"));
  const std::string saved = home_ + "/towns.ad";

  quarn_.reset();
  ASSERT_TRUE(WaitUntil([&] { return FindTopLevel(display_, "quarn") == 0; }));
  ASSERT_NO_FATAL_FAILURE(Start({}, std::nullopt, std::nullopt, {{"XENVIRONMENT", saved}}));
  ASSERT_EQ(WaitForTowns(3).size(), 3u);
  click(false);
  ASSERT_TRUE(quarn_->WaitForOutput("Activate Upper\n"));
  click(true); // removes the one on top
  ASSERT_EQ(WaitForTowns(2).size(), 2u);
  click(false);
  ASSERT_TRUE(quarn_->WaitForOutput("Activate Upper\nActivate Lower\n"));
}

// A seeded random session: presses with buttons 1 to 3, with and without Shift, drags with a
// button held, motions, the wheel, towns placed and removed, zooms, windows over the work
// area, the help dialog and saves. The screen is checked every few steps, the saved file at
// every save and at the end.
class ModelSession : public Screen {
protected:
  void DrawSome() {
    std::uniform_int_distribution<int> points(0, 5), button(1, 3), off(-4, 4);
    std::bernoulli_distribution shift(0.2);
    for (int i = points(random_); i >= 0; --i)
      if (const auto p = RandomFreePoint(6)) {
        if (model_.drawing && ScreenModel::Near(model_.anchor, *p))
          continue;
        PressAt(*p, static_cast<unsigned>(button(random_)), model_.drawing && shift(random_));
        if (const auto q = RandomFreePoint(0))
          MoveTo(*q);
      }
    if (model_.drawing && std::bernoulli_distribution(0.6)(random_)) {
      const XPoint end = P(model_.anchor.x + off(random_), model_.anchor.y + off(random_));
      if (Free(end, 0))
        PressAt(end, static_cast<unsigned>(button(random_)));
    }
  }

  void DeleteOne() {
    if (model_.drawing || model_.units.empty())
      return;
    std::uniform_int_distribution<int> off(-4, 4);
    const auto &unit =
        model_.units[std::uniform_int_distribution<size_t>(0, model_.units.size() - 1)(random_)];
    const XPoint p = unit[std::uniform_int_distribution<size_t>(0, unit.size() - 1)(random_)];
    const XPoint at = P(p.x + off(random_), p.y + off(random_));
    if (Free(at, 6))
      PressAt(at, 1, true);
  }

  void Drag() {
    const auto p = RandomFreePoint(6);
    std::uniform_int_distribution<int> x(view_.x, view_.x + view_.width - 1),
        y(view_.y, view_.y + view_.height - 1);
    if (!p || (model_.drawing && ScreenModel::Near(model_.anchor, *p)))
      return;
    DragWith(static_cast<unsigned>(std::uniform_int_distribution<int>(1, 3)(random_)), *p,
             P(x(random_), y(random_)));
  }

  void Motions() {
    for (int i = 0; i < 4; ++i)
      if (const auto p = RandomFreePoint(0))
        MoveTo(*p);
  }

  void PlaceOne() {
    static const char *const kNames[] = {"Ash", "Bay", "Cove", "Elm_Tor"};
    const auto at = RandomFreePoint(0);
    // Towns may overlap one another; they stay wholly in view.
    if (!at || at->x + 90 > view_.x + view_.width || at->y + 40 > view_.y + view_.height ||
        model_.towns.size() >= 14)
      return;
    PlaceTown(kNames[std::uniform_int_distribution<int>(0, 3)(random_)], *at);
  }

  void RemoveOne() {
    view_ = VisiblePart(display_, window_.work_area);
    const auto i = ClickableTown();
    if (!i || model_.towns.size() < 2)
      return;
    const ScreenModel::Town town = model_.towns[*i];
    ClickTown(town, true);
    model_.towns.erase(model_.towns.begin() + static_cast<long>(*i));
    ASSERT_TRUE(WaitUntil([&] { return !Viewable(display_, town.window); }))
        << "town " << town.name << " is still there";
    ASSERT_NO_FATAL_FAILURE(FocusSettled());
  }

  // The size wanders near 1000, so that the map stays within reach.
  void ZoomOne() {
    std::uniform_int_distribution<int> side(0, 1), key(0, 9);
    const bool width = side(random_) == 0;
    const unsigned value = width ? model_.width : model_.height;
    const bool grow = value == 1000 ? key(random_) < 5 : value < 1000;
    if (key(random_) < 7) {
      const unsigned to = grow ? value + 1 : value - 1;
      ASSERT_NO_FATAL_FAILURE(Zoom(width, nullptr, grow ? "Right" : "Left", to));
    } else {
      const unsigned to = grow ? std::min(16000u, value + 1590) : value < 1690 ? 100 : value - 1590;
      ASSERT_NO_FATAL_FAILURE(Zoom(width, "Control_L", grow ? "Right" : "Left", to));
    }
  }

  void WheelOne() {
    const auto p = RandomFreePoint(0);
    if (!p)
      return;
    std::uniform_int_distribution<int> button(4, 7);
    const auto b = static_cast<unsigned>(button(random_));
    Wheel(*p, b, b <= 5 && std::bernoulli_distribution(0.3)(random_));
  }

  void CoverSome() {
    std::uniform_int_distribution<int> x(view_.x, view_.x + view_.width - 20),
        y(view_.y, view_.y + view_.height - 20);
    const int left = x(random_), top = y(random_);
    std::uniform_int_distribution<int> w(10, view_.x + view_.width - left),
        h(10, view_.y + view_.height - top);
    Cover({left, top, w(random_), h(random_)});
  }

  void Step(int i) {
    const int roll = std::uniform_int_distribution<int>(0, 99)(random_);
    recent_ = (recent_ + " " + std::to_string(roll)).substr(recent_.size() > 60 ? 4 : 0);
    if (roll < 30)
      DrawSome();
    else if (roll < 40)
      DeleteOne();
    else if (roll < 50)
      Drag();
    else if (roll < 60)
      Motions();
    else if (roll < 66)
      ASSERT_NO_FATAL_FAILURE(PlaceOne());
    else if (roll < 70)
      ASSERT_NO_FATAL_FAILURE(RemoveOne());
    else if (roll < 80)
      ASSERT_NO_FATAL_FAILURE(ZoomOne());
    else if (roll < 90)
      ASSERT_NO_FATAL_FAILURE(WheelOne());
    else if (roll < 97)
      CoverSome();
    else if (roll < 98)
      ASSERT_NO_FATAL_FAILURE(ShowAndCloseHelp());
    else
      ASSERT_NO_FATAL_FAILURE(SaveAndCompare("step" + std::to_string(i) + ".ad"));
    if (roll >= 97) {
      ASSERT_NO_FATAL_FAILURE(FocusSettled());
    }
  }

  void Run(int steps, int every) {
    for (int i = 0; i < steps; ++i) {
      ASSERT_NO_FATAL_FAILURE(Step(i)) << "step " << i;
      if (i % every == every - 1) {
        ASSERT_NO_FATAL_FAILURE(Check("step " + std::to_string(i) + " after rolls" + recent_));
      }
    }
    if (model_.drawing)
      PressAt(model_.anchor);
    ASSERT_NO_FATAL_FAILURE(Check("the end"));
    ASSERT_NO_FATAL_FAILURE(SaveAndCompare("end.ad"));
    EXPECT_TRUE(quarn_->WaitForMoreOutput(model_.output));
    std::cout << steps << " steps, " << checks_ << " checks, " << model_.units.size()
              << " units and " << model_.towns.size() << " towns at the end\n";
  }
  std::string recent_; // the last rolls, for a failure's message
};

TEST_F(ModelSession, TheScreenIsTheMapAfterEveryFewSteps) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Run(2000, 8);
}

TEST_F(ModelSession, TheScreenIsTheMapOnADarkBackground) {
  random_.seed(29);
  ASSERT_NO_FATAL_FAILURE(
      Start({"-xrm", "*work_area.background: black", "-xrm", "*work_area.foreground: white"},
            WhitePixel(display_, DefaultScreen(display_)),
            BlackPixel(display_, DefaultScreen(display_))));
  Run(600, 8);
}

} // namespace
} // namespace e2e
