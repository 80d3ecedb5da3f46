// End to end: a long scripted session of clicks, motions, deletions, towns and rescales keeps the
// program's memory flat and ends with the saved map that the screen model expects.
#include <gtest/gtest.h>

#include "screen_model.h"
#include "support/random_point.h"

#include <random>

namespace e2e {
namespace {

long ResidentKilobytes(pid_t pid) {
  const std::string status = FileText("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// Towns are widgets, and their memory is the program's to keep; so that the resident size at
// the end can be held against that after the warm-up, no more than these are placed.
constexpr size_t kMostTowns = 12;

class LongSession : public QuarnSession {
public:
  struct Counts {
    long presses = 0, motions = 0, deletions = 0, towns_placed = 0, towns_removed = 0, rescales = 0;
  };

protected:
  void SetUp() override {
    QuarnSession::SetUp();
    // Under AddressSanitizer freed memory waits in quarantine and every new allocation stack is
    // kept, which would grow the resident size of a long session without end; without both the
    // sizes compare as in the plain build, and errors are still caught at the faulty access.
    // GCC 14's runtime also checks stack use after return by default, on fake stacks that grow
    // as deeper calls come (some 400 kB in this session); the other tests keep that check.
    // The plain binary ignores the variable.
    const char *asan = std::getenv("ASAN_OPTIONS");
    ASSERT_NO_FATAL_FAILURE(Launch(WithEnvironment(
        {{"ASAN_OPTIONS",
          std::string(asan ? asan : "") +
              ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0:malloc_context_size=0"
              ":detect_stack_use_after_return=0"}})));
    scales_ = Scales();
    ASSERT_EQ(scales_.size(), 2u);
    view_ = window_.view;
  }

  // Inside the visible work area by margin, and clear of every town by margin.
  bool Free(XPoint p, int margin) const {
    if (p.x < view_.x + margin || p.y < view_.y + margin || p.x >= view_.x + view_.width - margin ||
        p.y >= view_.y + view_.height - margin)
      return false;
    for (const ScreenModel::Town &town : model_.towns) {
      const Box box = town.box();
      if (p.x >= box.x - margin && p.x < box.x + box.width + margin && p.y >= box.y - margin &&
          p.y < box.y + box.height + margin)
        return false;
    }
    return true;
  }

  // Inside the visible work area and apart from every town.
  bool BoxFree(const Box &box) const {
    if (box.x < view_.x || box.y < view_.y || box.x + box.width > view_.x + view_.width ||
        box.y + box.height > view_.y + view_.height)
      return false;
    return std::none_of(model_.towns.begin(), model_.towns.end(), [&](const auto &town) {
      const Box other = town.box();
      return other.x < box.x + box.width + 4 && box.x < other.x + other.width + 4 &&
             other.y < box.y + box.height + 4 && box.y < other.y + other.height + 4;
    });
  }

  std::optional<XPoint> RandomFreePoint(int margin) {
    return RandomPointIn(view_, random_, [&](XPoint p) { return Free(p, margin); });
  }

  void PressWork(XPoint at, bool shift = false) {
    model_.Motion(at);
    model_.Press(at, shift);
    ++counts_.presses;
    ClickWork(at, shift);
  }

  void Motions(int count) {
    for (int i = 0; i < count; ++i)
      if (const auto p = RandomFreePoint(0)) {
        int x, y;
        RootPosition(display_, window_.work_area, &x, &y);
        MovePointer(display_, x + p->x, y + p->y);
        model_.Motion(*p);
        ++counts_.motions;
      }
  }

  // A polyline of a few points with motions between them, finished next to its last point;
  // now and then one that is finished at once and so records nothing.
  void DrawOne() {
    std::uniform_int_distribution<int> points(0, 6), off(-4, 4);
    const int count = points(random_);
    for (int i = 0; i <= count; ++i) {
      if (const auto p = RandomFreePoint(6)) {
        if (model_.drawing && ScreenModel::Near(model_.anchor, *p))
          continue;
        PressWork(*p);
        Motions(2);
      }
    }
    if (!model_.drawing)
      return;
    const XPoint end{static_cast<short>(model_.anchor.x + off(random_)),
                     static_cast<short>(model_.anchor.y + off(random_))};
    if (Free(end, 0))
      PressWork(end);
  }

  // A Shift-click next to a visible point of a random unit.
  void DeleteOne() {
    if (model_.drawing)
      return;
    std::vector<XPoint> targets;
    std::uniform_int_distribution<int> off(-4, 4);
    for (const auto &unit : model_.units) {
      const XPoint p = unit[std::uniform_int_distribution<size_t>(0, unit.size() - 1)(random_)];
      const XPoint at{static_cast<short>(p.x + off(random_)),
                      static_cast<short>(p.y + off(random_))};
      if (Free(at, 6))
        targets.push_back(at);
    }
    if (targets.empty())
      return;
    PressWork(targets[std::uniform_int_distribution<size_t>(0, targets.size() - 1)(random_)], true);
    ++counts_.deletions;
  }

  void SetName(const std::string &name) {
    SetTownName(name);
    model_.name = name;
  }

  // Towns of one name at free places, each waited for, then the field emptied again.
  void PlaceSomeTowns() {
    static const char *const kNames[] = {"Ash", "Bay", "Cove", "Dell", "Elm_Tor"};
    std::uniform_int_distribution<int> name(0, 4), count(1, 3);
    SetName(kNames[name(random_)]);
    for (int n = count(random_); n > 0 && model_.towns.size() < kMostTowns; --n) {
      // The new button is some 60 by 30 pixels; it must neither cover a town nor leave the view.
      const auto at = RandomFreePoint(0);
      if (!at || !BoxFree({at->x, at->y, 90, 40}))
        continue;
      std::vector<Window> before = ViewableChildren(display_, window_.work_area);
      PressWork(*at);
      ++counts_.towns_placed;
      const std::vector<Window> after = WaitForTowns(before.size() + 1);
      ASSERT_EQ(after.size(), before.size() + 1);
      std::sort(before.begin(), before.end());
      for (Window w : after)
        if (!std::binary_search(before.begin(), before.end(), w)) {
          const Box box = Geometry(display_, w);
          ASSERT_TRUE(box.x == at->x && box.y == at->y)
              << "town at (" << box.x << "," << box.y << "), clicked at (" << at->x << "," << at->y
              << ")";
          model_.towns.back().window = w;
          model_.towns.back().width = box.width;
          model_.towns.back().height = box.height;
        }
    }
    SetName("");
  }

  std::string TownPlaces() const {
    std::ostringstream text;
    for (const ScreenModel::Town &town : model_.towns) {
      const Box box = Geometry(display_, town.window);
      text << town.name << " at (" << box.x << "," << box.y << ") for (" << town.at.x << ","
           << town.at.y << "); ";
    }
    return text.str();
  }

  // The towns wholly in view and covered by no other.
  std::vector<size_t> ClickableTowns() const {
    std::vector<size_t> candidates;
    for (size_t i = 0; i < model_.towns.size(); ++i) {
      const Box box = model_.towns[i].box();
      bool clear = box.x >= view_.x + 2 && box.y >= view_.y + 2 &&
                   box.x + box.width <= view_.x + view_.width - 2 &&
                   box.y + box.height <= view_.y + view_.height - 2;
      for (size_t j = 0; clear && j < model_.towns.size(); ++j) {
        const Box other = model_.towns[j].box();
        clear = j == i || other.x >= box.x + box.width || box.x >= other.x + other.width ||
                other.y >= box.y + box.height || box.y >= other.y + other.height;
      }
      if (clear)
        candidates.push_back(i);
    }
    return candidates;
  }

  void ActivateOrRemoveTown(bool remove) {
    const std::vector<size_t> candidates = ClickableTowns();
    if (candidates.empty())
      return;
    const size_t i =
        candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(random_)];
    const ScreenModel::Town town = model_.towns[i];
    if (remove) {
      ClickCentre(display_, town.window, true);
      model_.towns.erase(model_.towns.begin() + static_cast<long>(i));
      ++counts_.towns_removed;
      ASSERT_TRUE(WaitUntil([&] { return !Viewable(display_, town.window); }))
          << "town " << town.name << " is still there";
    } else {
      SyncWith(town.window, town.name);
      ASSERT_NO_FATAL_FAILURE(Sync(model_.output));
      model_.output.clear();
    }
    view_ = VisiblePart(display_, window_.work_area);
  }

  // Keys on a scale: Left and Right step by 1, with Control by a tenth of the range; End goes
  // to the top.
  void RescaleOne() {
    std::uniform_int_distribution<int> side(0, 1), key(0, 9);
    const bool width = side(random_) == 0;
    FocusScale(display_, scales_[width ? 0 : 1]);
    // Every key is a change of size of its own, and so a rescale of its own.
    const auto to = [&](unsigned value) {
      if (width)
        model_.Rescale(value, model_.height);
      else
        model_.Rescale(model_.width, value);
    };
    const auto value = [&] { return width ? model_.width : model_.height; };
    // The size wanders but is drawn back to 1000, so that the towns stay within reach; End
    // stretches the map up to sixteen times now and then.
    const bool grow = value() == 1000 ? key(random_) < 5 : (value() < 1000) == (key(random_) < 8);
    const int k = key(random_);
    if (k < 6) {
      for (int n = k % 4 + 1; n > 0; --n) {
        PressKey(display_, grow ? "Right" : "Left");
        to(grow ? std::min(16000u, value() + 1) : std::max(100u, value() - 1));
      }
    } else if (k < 9 || value() >= 1000) {
      PressChord(display_, "Control_L", grow ? "Right" : "Left");
      to(grow ? std::min(16000u, value() + 1590) : value() < 1690 ? 100 : value() - 1590);
    } else {
      PressKey(display_, "End");
      to(16000);
    }
    ++counts_.rescales;
    ASSERT_TRUE(WaitForWorkAreaSize(model_.width, model_.height));
    ASSERT_TRUE(WaitUntil([&] {
      return std::all_of(model_.towns.begin(), model_.towns.end(), [&](const auto &town) {
        const Box box = Geometry(display_, town.window);
        return box.x == town.at.x && box.y == town.at.y;
      });
    })) << "the towns did not move to their rescaled places: "
        << TownPlaces();
    view_ = VisiblePart(display_, window_.work_area);
  }

  // Saves, and waits until the file is the model's map. The save ends with a sync where a town
  // can take the click.
  void SaveAndCompare(const std::string &name, const std::string &when) {
    const std::vector<size_t> candidates = ClickableTowns();
    if (candidates.empty())
      SyncWith(0, "");
    else
      SyncWith(model_.towns[candidates[0]].window, model_.towns[candidates[0]].name);
    const std::string path = home_ + "/" + name;
    ASSERT_NO_FATAL_FAILURE(SaveAs(path, model_.output));
    if (!candidates.empty())
      model_.output.clear();
    ASSERT_TRUE(WaitUntil([&] { return FileText(path) == model_.SavedFile(); })) << when;
  }

  // One step of the script, chosen at random with weights.
  void Step() {
    const int roll = std::uniform_int_distribution<int>(0, 99)(random_);
    if (roll < 32)
      DrawOne();
    else if (roll < 62)
      DeleteOne();
    else if (roll < 75)
      Motions(5);
    else if (roll < 81 && model_.towns.size() < kMostTowns)
      ASSERT_NO_FATAL_FAILURE(PlaceSomeTowns());
    else if (roll < 85)
      ASSERT_NO_FATAL_FAILURE(ActivateOrRemoveTown(false));
    else if (roll < 90)
      ASSERT_NO_FATAL_FAILURE(ActivateOrRemoveTown(true));
    else
      ASSERT_NO_FATAL_FAILURE(RescaleOne());
  }

  std::mt19937 random_{1222};
  Counts counts_;
  ScreenModel model_;
  std::vector<Window> scales_;
  Box view_;
};

// The resident size may grow this much from the warm-up to the end. After the warm-up it moves
// by some 40 kB in either build; forgetting to free the text field's string at each press, some
// 11000 presses of 32 bytes at least, adds more than 350 kB.
constexpr long kGrowthKilobytes = 128;

std::ostream &operator<<(std::ostream &out, const LongSession::Counts &counts) {
  return out << counts.presses << " presses in the work area (" << counts.deletions
             << " of them deletions), " << counts.motions << " motions, " << counts.towns_placed
             << " towns placed, " << counts.towns_removed << " removed, " << counts.rescales
             << " rescales";
}

TEST_F(LongSession, MemoryStaysFlatAndTheSavedMapIsTheScriptsOwn) {
  constexpr int kWarmUp = 3000, kSteps = 6000;
  // Both measurements are taken with the most towns, so that the towns' memory is the same.
  for (int i = 0; i < kWarmUp || model_.towns.size() < kMostTowns; ++i)
    ASSERT_NO_FATAL_FAILURE(Step());
  // Everything sent so far has been handled once the program answers a save.
  ASSERT_NO_FATAL_FAILURE(SaveAndCompare("warm.ad", "after the warm-up"));
  const long start = ResidentKilobytes(quarn_->pid());
  std::cout << "warm-up: " << counts_ << "\n";
  counts_ = {};

  const auto began = Clock::now();
  for (int i = 0; i < kSteps || model_.towns.size() < kMostTowns; ++i)
    ASSERT_NO_FATAL_FAILURE(Step()) << "step " << i;
  // A polyline in progress is finished, and a last rescale repaints the whole map.
  if (model_.drawing)
    PressWork(model_.anchor);
  ASSERT_NO_FATAL_FAILURE(RescaleOne());
  ASSERT_NO_FATAL_FAILURE(SaveAndCompare("end.ad", "the saved map differs from the script's"));
  const long end = ResidentKilobytes(quarn_->pid());
  std::cout << "measured: " << counts_ << " in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count()
            << " ms, ending with " << model_.units.size() << " units and " << model_.towns.size()
            << " towns\nresident size " << start << " kB after the warm-up, " << end
            << " kB at the end\n";
  EXPECT_LE(end - start, kGrowthKilobytes);
  EXPECT_TRUE(quarn_->WaitForMoreOutput(model_.output));

  std::vector<Box> towns;
  for (const ScreenModel::Town &town : model_.towns)
    towns.push_back(town.box());
  MainWindow shown = window_;
  shown.view = view_;
  EXPECT_TRUE(WaitForLines(display_, shown, model_.units, towns));
}

} // namespace
} // namespace e2e
