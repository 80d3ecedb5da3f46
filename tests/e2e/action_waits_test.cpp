// The round trips that a click on a town, its removal, the menus and the dialogs wait for,
// counted on the wire through xtrace: exact figures, the same on any link, where each costs the
// user a whole round trip.
#include "session.h"

#include "support/full_map.h"
#include "support/xtrace.h"

#include <fstream>

namespace e2e {
namespace {

// 200 towns T0 and on, 20 a row, 10 pixels apart: each overlaps its neighbours, T0 lowest.
std::string OverlappingTowns() {
  std::string grid = "quarn.towns: ";
  std::string places;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "T" + std::to_string(i);
    grid += (i ? ", " : "") + name;
    places += "quarn*" + name + ".x: " + std::to_string(i % 20 * 10) + "\nquarn*" + name +
              ".y: " + std::to_string(i / 20 * 10) + "\n";
  }
  return grid + "\n" + places;
}

class ActionWaits : public QuarnSession {
protected:
  // Starts quarn on a trace of its own with the map of the resource text, the pointer in the
  // work area away from the towns, and waits until it is at rest.
  void LaunchTraced(const std::string &resources, Environment env = {}) {
    const std::string map = home_ + "/map.ad";
    std::ofstream(map) << resources;
    trace_ = std::make_unique<TraceProxy>(home_ + "/" + std::to_string(++runs_) + ".trace");
    interned_.clear();
    env.insert(env.end(), {{"DISPLAY", trace_->display()}, {"XENVIRONMENT", map}});
    ASSERT_NO_FATAL_FAILURE(Launch(WithEnvironment(env)));
    int x, y;
    RootPosition(display_, window_.work_area, &x, &y);
    // The server tells every client of a new keyboard map when the keys come from another
    // device, here XTest's at its first key; the program then fetches the map again.
    Count([&] {
      MovePointer(display_, x + window_.view.width - 3, y + window_.view.height - 3);
      PressKey(display_, "Shift_L");
    });
  }
  // What the program waited for from the action on, until done() holds and it is at rest.
  WireCount Count(const std::function<void()> &act, const std::function<bool()> &done = nullptr) {
    count_.Clear();
    if (act)
      act();
    EXPECT_TRUE(ReadUntilQuiet(
        *trace_, quarn_->pid(), display_,
        [&](const TraceLine &line) {
          count_.Take(line);
          Interned(line);
        },
        timeout_, done));
    return count_;
  }
  // Tallies the atoms that each connection asks the server for.
  void Interned(const TraceLine &line) {
    if (line.kind != TraceLine::Kind::Request || line.name != "InternAtom")
      return;
    const size_t from = line.text.find("name='");
    if (from == std::string::npos)
      return;
    const size_t start = from + 6;
    ++interned_[{line.connection, line.text.substr(start, line.text.find('\'', start) - start)}];
  }
  // The atoms asked for more than once by a connection, as " NAME TIMES ...".
  std::string InternedAgain() const {
    std::string again;
    for (const auto &[atom, times] : interned_)
      if (times > 1)
        again += " " + atom.second + " " + std::to_string(times);
    return again;
  }
  Window HelpCascade() {
    for (Window w : Children(display_, Parent(display_, window_.file_cascade)))
      if (w != window_.file_cascade)
        return w;
    return 0;
  }
  WireCount OpenMenu(Window cascade, size_t entries) {
    return Count([&] { ClickCentre(display_, cascade); },
                 [&] { return PostedMenuEntries(display_).size() == entries; });
  }
  // Chooses an entry of the open menu and moves the pointer over the dialog it opens, which
  // then takes the focus.
  WireCount Choose(size_t entry, const char *dialog) {
    const std::vector<Window> shown = PostedMenuEntries(display_);
    EXPECT_GT(shown.size(), entry);
    return Count([&] {
      ClickCentre(display_, shown.at(entry));
      Window up = 0;
      ASSERT_TRUE(WaitUntil([&] { return (up = FindTopLevel(display_, dialog)) != 0; }, timeout_));
      const Box box = Geometry(display_, up);
      MovePointer(display_, box.x + box.width / 2, box.y + box.height / 2);
    });
  }
  // A key with the pointer still over the dialog: Escape cancels the save dialog, Return closes
  // the help.
  void Close(const char *dialog, const char *key) {
    Count([&] { PressKey(display_, key); }, [&] { return FindTopLevel(display_, dialog) == 0; });
  }

  std::unique_ptr<TraceProxy> trace_;
  WireCount count_;
  std::map<std::pair<int, std::string>, int> interned_; // by connection and name
  int runs_ = 0;
};

// The lowest town, the first of the map, lies under every other: Motif asks before giving a town
// the focus whether those above hide it. The removal is of the next town, which the click has not
// given the focus.
TEST_F(ActionWaits, AClickOnATownAndARemovalWaitTheSameWhateverTheTownsAboveThem) {
  const struct {
    const char *what;
    std::string resources;
    XPoint lowest, next; // spots of the two towns that no other covers
    const char *name;    // the lowest's
    int click, removal;  // waits
  } maps[] = {
      // Towns apart: nothing to ask the server.
      {"the full map", support::FullMapResources(true), {25, 25}, {120, 25}, "Town0", 0, 0},
      // Towns overlapping: the stacking order, for the town clicked and for the town removed;
      // the focus then goes to the text field, which no other widget covers.
      {"200 towns 10 pixels apart", OverlappingTowns(), {3, 3}, {12, 2}, "T0", 1, 1},
  };
  for (const auto &map : maps) {
    ASSERT_NO_FATAL_FAILURE(LaunchTraced(map.resources));
    const size_t towns = ViewableChildren(display_, window_.work_area).size();
    const std::string activated = "Activate " + std::string(map.name) + "\n";
    const WireCount click =
        Count([&] { ClickIn(display_, window_.work_area, map.lowest.x, map.lowest.y); },
              [&] { return bool(quarn_->WaitForOutput(activated, std::chrono::milliseconds(1))); });
    EXPECT_EQ(click.waits, map.click) << map.what << ", click: " << click.Describe();
    const WireCount removal =
        Count([&] { ClickIn(display_, window_.work_area, map.next.x, map.next.y, true); },
              [&] { return ViewableChildren(display_, window_.work_area).size() == towns - 1; });
    EXPECT_EQ(removal.waits, map.removal) << map.what << ", removal: " << removal.Describe();
    EXPECT_TRUE(quarn_->WaitForOutput(activated)) << "the removal printed";
    quarn_.reset();
  }
}

// The press that removes a town gives it the focus. To traverse away from a destroyed focus,
// Motif builds its traversal graph again, sorting the towns by their places (three sorts of
// them with 200 towns), which costs the square of the towns that overlap. The focus goes to the
// text field first, where the next name typed places a town.
TEST_F(ActionWaits, TheFirstRemovalOfAFocusedTownSortsNoTowns) {
  const std::string calls = home_ + "/calls";
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  // The preloaded library comes before the sanitizers' runtime.
  asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  ASSERT_NO_FATAL_FAILURE(LaunchTraced(
      OverlappingTowns(),
      {{"LD_PRELOAD", CALL_COUNT_LIBRARY}, {"QUARN_CALL_COUNT", calls}, {"ASAN_OPTIONS", asan}}));
  const size_t towns = ViewableChildren(display_, window_.work_area).size();
  // The sizes of the sorts since the file was last emptied, of a hundred widgets or more if
  // towns.
  const auto sorts = [&](size_t least) {
    std::ifstream in(calls);
    std::string seen;
    for (std::string word; in >> word;)
      if (word != "qsort" && std::stoul(word) >= least)
        seen += " " + word;
    std::ofstream(calls, std::ios::trunc).close();
    return seen;
  };
  // Motif sorts smaller lists at start-up: the library is in place.
  ASSERT_NE(sorts(0), "") << "no sort seen at start-up: none would be";

  const WireCount removal =
      Count([&] { ClickIn(display_, window_.work_area, 12, 2, true); },
            [&] { return ViewableChildren(display_, window_.work_area).size() == towns - 1; });
  EXPECT_EQ(sorts(100), "") << "the removal sorted the towns";
  EXPECT_EQ(removal.waits, 1) << removal.Describe();

  // The keyboard is in the text field: a name typed there names the next town placed.
  TypeText(display_, "Zed");
  ClickIn(display_, window_.work_area, 300, 200);
  const std::vector<Window> now = WaitForTowns(towns);
  ASSERT_EQ(now.size(), towns);
  ClickIn(display_, TownAt(now, {300, 200}), 3, 3);
  EXPECT_TRUE(quarn_->WaitForOutput("Activate Zed\n"));
}

// After the first time, a menu waits for Motif's grabs of the pointer and the keyboard and for
// its questions about the focus; a dialog for those about the focus, and the save dialog, whose
// text field takes the focus, for the toolkit's check that the field holds Motif's destination
// selection. A UTF-8 locale gives the text fields another font and encoding: the first Save...
// may ask the server nothing more for them, and no atom is asked for twice, which the cache's
// evictions would bring.
TEST_F(ActionWaits, MenusAndDialogsAfterTheirFirstTime) {
  const std::map<std::string, int> menu = {
      {"GrabKeyboard", 2}, {"GrabPointer", 2}, {"GetInputFocus", 6}};
  const std::map<std::string, int> dialog = {{"GetInputFocus", 2}};
  std::map<std::string, int> text_dialog = dialog;
  text_dialog["GetSelectionOwner"] = 1;
  for (const char *locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NO_FATAL_FAILURE(LaunchTraced(support::FullMapResources(true), {{"LC_ALL", locale}}));
    std::vector<WireCount> file, help_menu, save, help;
    for (int time = 0; time < 2; ++time) {
      file.push_back(OpenMenu(window_.file_cascade, 2));
      Count([&] { PressKey(display_, "Escape"); });
      help_menu.push_back(OpenMenu(HelpCascade(), 1));
      Count([&] { PressKey(display_, "Escape"); });
    }
    for (int time = 0; time < 2; ++time) {
      OpenMenu(window_.file_cascade, 2);
      save.push_back(Choose(0, "Save graphics_popup"));
      Close("Save graphics_popup", "Escape");
      OpenMenu(HelpCascade(), 1);
      help.push_back(Choose(0, "helpbox_popup"));
      Close("helpbox_popup", "Return");
    }
    EXPECT_EQ(file[1].waited, menu) << "File: " << file[1].Describe();
    EXPECT_EQ(help_menu[1].waited, menu) << "Help: " << help_menu[1].Describe();
    EXPECT_EQ(save[1].waited, text_dialog) << "Save...: " << save[1].Describe();
    // The first time creates the dialog, whose lists scroll under no drag: they set nothing up
    // for it with the server.
    EXPECT_LE(save[0].waits, 8) << "Save..., first: " << save[0].Describe();
    EXPECT_EQ(help[1].waited, dialog) << "Help > Help: " << help[1].Describe();
    // From start-up on, Xlib's atom cache lost no atom that was then asked for again.
    EXPECT_EQ(InternedAgain(), "");
    quarn_.reset();
  }
}

} // namespace
} // namespace e2e
