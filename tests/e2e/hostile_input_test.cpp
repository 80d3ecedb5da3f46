// End to end: whatever the lines and towns resources hold, the program starts, shows what it
// could read, and saves a map within the store's limits.
#include <gtest/gtest.h>

#include "session.h"
#include "support/full_map.h"

#include <charconv>
#include <random>

namespace e2e {
namespace {

// A saved file taken apart, each part checked against the format as it goes.
struct SavedMap {
  std::vector<std::vector<XPoint>> units;
  std::vector<std::string> towns; // as the resource manager gives them back
  std::vector<std::pair<std::string, XPoint>> positions;
  std::vector<XPoint> places; // of the places line, when there is one
};

std::vector<std::string> Split(const std::string &text, const std::string &separator) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos)
      return parts;
    start = end + separator.size();
  }
}

// A decimal int as the program writes it, within 16 bits; false for anything else.
bool ReadCoordinate(const std::string &text, short *value) {
  long number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || number < -32768 ||
      number > 32767 || std::to_string(number) != text)
    return false;
  *value = static_cast<short>(number);
  return true;
}

// The escapes that the writer puts into a resource value, undone.
std::string Unescape(const std::string &text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      plain += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

::testing::AssertionResult ParseSaved(const std::string &text, SavedMap *map) {
  const auto fail = [](const std::string &what) { return ::testing::AssertionFailure() << what; };
  std::vector<std::string> lines = Split(text, "\n");
  if (lines.size() < 3 || !lines.back().empty())
    return fail("not two lines or more, each ended by a newline");
  lines.pop_back();
  constexpr char kLines[] = "quarn.lines: ", kTowns[] = "quarn.towns: ";
  if (lines[0].rfind(kLines, 0) != 0 || lines[1].rfind(kTowns, 0) != 0)
    return fail("no lines line and towns line at the top");

  const std::string lines_value = lines[0].substr(sizeof kLines - 1);
  if (!lines_value.empty())
    for (const std::string &unit : Split(lines_value, ". ")) {
      map->units.emplace_back();
      if (unit.empty())
        continue; // only after the last unit with points
      for (const std::string &point : Split(unit, ", ")) {
        const size_t bar = point.find('_');
        XPoint p{};
        if (bar == std::string::npos || !ReadCoordinate(point.substr(0, bar), &p.x) ||
            !ReadCoordinate(point.substr(bar + 1), &p.y))
          return fail("point \"" + point + "\" is not two 16-bit numbers");
        map->units.back().push_back(p);
      }
    }
  if (map->units.size() > 100)
    return fail(std::to_string(map->units.size()) + " units");
  for (const auto &unit : map->units)
    if (unit.size() > 100)
      return fail("a unit of " + std::to_string(unit.size()) + " points");

  // Names never hold a comma, so every ", " separates two of them.
  const std::string towns_value = lines[1].substr(sizeof kTowns - 1);
  if (!towns_value.empty())
    for (const std::string &name : Split(towns_value, ", "))
      map->towns.push_back(Unescape(name));

  // Last, one place for each town, where the position lines cannot bring every town back.
  constexpr char kPlaces[] = "quarn.places: ";
  if (lines.size() > 2 && lines.back().rfind(kPlaces, 0) == 0) {
    for (const std::string &place : Split(lines.back().substr(sizeof kPlaces - 1), ", ")) {
      const size_t bar = place.find('_');
      XPoint p{};
      if (bar == std::string::npos || !ReadCoordinate(place.substr(0, bar), &p.x) ||
          !ReadCoordinate(place.substr(bar + 1), &p.y))
        return fail("place \"" + place + "\" is not two 16-bit numbers");
      map->places.push_back(p);
    }
    if (map->places.size() != map->towns.size())
      return fail(std::to_string(map->places.size()) + " places for " +
                  std::to_string(map->towns.size()) + " towns");
    lines.pop_back();
  }

  for (size_t i = 2; i < lines.size(); i += 2) {
    if (i + 1 >= lines.size())
      return fail("an x line without its y line");
    const std::string &x_line = lines[i], &y_line = lines[i + 1];
    const size_t x_at = x_line.rfind(".x: "), y_at = y_line.rfind(".y: ");
    XPoint p{};
    if (x_line.rfind("quarn*", 0) != 0 || x_at == std::string::npos ||
        y_line != "quarn*" + x_line.substr(6, x_at - 6) + ".y: " + y_line.substr(y_at + 4) ||
        !ReadCoordinate(x_line.substr(x_at + 4), &p.x) ||
        !ReadCoordinate(y_line.substr(y_at + 4), &p.y))
      return fail("position lines \"" + x_line + "\", \"" + y_line + "\"");
    map->positions.emplace_back(x_line.substr(6, x_at - 6), p);
  }
  return ::testing::AssertionSuccess();
}

class HostileInput : public QuarnSession {
protected:
  // Starts with the resource file, waits for its towns, saves, and checks the saved map against
  // the limits and against the town windows.
  // A map that loads in part brings up the warning, which goes before anything is clicked.
  SavedMap StartAndSave(const std::string &resources, size_t towns, bool left_out = false) {
    const std::string file = home_ + "/map" + std::to_string(++runs_) + ".ad";
    WriteFile(file, resources);
    Launch(WithEnvironment({{"XENVIRONMENT", file}}));
    SavedMap map;
    if (HasFatalFailure() || WaitForTowns(towns).size() != towns)
      return map;
    if (left_out) {
      DismissLoadWarning();
      if (HasFatalFailure())
        return map;
    }
    EXPECT_EQ(quarn_->output(), "") << "loading printed something";
    saved_ = home_ + "/saved" + std::to_string(runs_) + ".ad";
    SaveAs(saved_);
    if (HasFatalFailure())
      return map;
    // The dialog goes once the file is written. Its towns are in creation order, which is also
    // the order in which the work area stacks their windows: the topmost town at the middle of
    // the first one must answer a click there with the saved name of its place.
    if (towns == 0) {
      EXPECT_TRUE(WaitUntil([&] { return !FileText(saved_).empty(); }));
    }
    EXPECT_TRUE(ParseSaved(FileText(saved_), &map));
    EXPECT_EQ(map.towns.size(), towns);
    for (const auto &[name, at] : map.positions)
      EXPECT_NE(std::find(map.towns.begin(), map.towns.end(), name), map.towns.end())
          << "a position for " << ::testing::PrintToString(name) << ", which is no town";
    if (towns > 0 && map.towns.size() == towns) {
      const std::vector<Window> windows = ViewableChildren(display_, window_.work_area);
      const Box first = Geometry(display_, windows.front());
      Window top = 0, child = 0;
      int x, y;
      XTranslateCoordinates(display_, window_.work_area, window_.work_area,
                            first.x + first.width / 2, first.y + first.height / 2, &x, &y, &top);
      const auto clicked = std::find(windows.begin(), windows.end(), top);
      if (clicked == windows.end()) {
        ADD_FAILURE() << "no town under the middle of the first";
        return map;
      }
      XTranslateCoordinates(display_, window_.work_area, top, first.x + first.width / 2,
                            first.y + first.height / 2, &x, &y, &child);
      SyncWith(top, map.towns[static_cast<size_t>(clicked - windows.begin())],
               XPoint{static_cast<short>(x), static_cast<short>(y)});
      Sync();
    }
    return map;
  }

  void DismissLoadWarning() {
    Window dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = FindTopLevel(display_, "load_warning_popup")); },
                          timeout_))
        << "no warning of a map loaded in part";
    CloseByReturn(dialog, "the warning of a map loaded in part");
  }

  // What the file saved last rebuilds at the next start is saved again unchanged.
  void ExpectSavedMapComesBack(size_t towns) {
    const std::string first = FileText(saved_);
    quarn_.reset();
    ASSERT_TRUE(WaitUntil([&] { return FindTopLevel(display_, "quarn") == 0; }));
    StartAndSave(first, towns);
    EXPECT_EQ(FileText(saved_), first);
  }

  int runs_ = 0;
  std::string saved_;
};

std::string PointText(int x, int y) { return std::to_string(x) + "_" + std::to_string(y); }

std::vector<XPoint> Points(const std::vector<std::pair<int, int>> &pairs) {
  std::vector<XPoint> points;
  for (const auto &[x, y] : pairs)
    points.push_back({static_cast<short>(x), static_cast<short>(y)});
  return points;
}

// A megabyte of points for one unit: the first 99 stay, and each later one takes the last place.
TEST_F(HostileInput, MegabyteOfPointsInOneUnit) {
  std::string value;
  std::vector<std::pair<int, int>> all;
  for (int k = 0; value.size() < (1 << 20); ++k) {
    all.emplace_back(20 + k % 400, 30 + k * 7 % 250);
    value += PointText(all.back().first, all.back().second) + ", ";
  }
  std::vector<std::pair<int, int>> kept(all.begin(), all.begin() + 99);
  kept.push_back(all.back());
  const SavedMap map = StartAndSave("quarn.lines: " + value + "\n", 0, true);
  ASSERT_EQ(map.units.size(), 1u);
  ASSERT_EQ(map.units[0].size(), 100u);
  for (size_t i = 0; i < 100; ++i)
    EXPECT_TRUE(map.units[0][i].x == kept[i].first && map.units[0][i].y == kept[i].second)
        << "point " << i;
  EXPECT_TRUE(WaitForLines(display_, window_, {Points(kept)}));
}

// A megabyte of two-point units: the first 100 are kept, the rest are dropped.
TEST_F(HostileInput, MegabyteOfUnits) {
  std::string value;
  std::vector<std::vector<XPoint>> kept;
  for (int k = 0; value.size() < (1 << 20); ++k) {
    const std::vector<XPoint> unit =
        Points({{10 + k % 50 * 8, 20 + k % 23 * 10}, {30 + k % 50 * 8, 25 + k % 23 * 10}});
    if (kept.size() < 100)
      kept.push_back(unit);
    value += PointText(unit[0].x, unit[0].y) + ", " + PointText(unit[1].x, unit[1].y) + ". ";
  }
  const SavedMap map = StartAndSave("quarn.lines: " + value + "\n", 0, true);
  ASSERT_EQ(map.units.size(), 100u);
  for (size_t i = 0; i < 100; ++i)
    EXPECT_TRUE(map.units[i].size() == 2 && map.units[i][0].x == kept[i][0].x &&
                map.units[i][0].y == kept[i][0].y && map.units[i][1].x == kept[i][1].x &&
                map.units[i][1].y == kept[i][1].y)
        << "unit " << i;
  EXPECT_TRUE(WaitForLines(display_, window_, kept));
}

// Numbers beyond 16 bits, beyond int and beyond 64 bits, one of a megabyte of digits: each
// keeps the low 16 bits of its true value. A number ending in sixteen or more digits S is S
// modulo 65536, since 10^16 is a multiple of 2^16.
TEST_F(HostileInput, NumbersFarOutOfRange) {
  const std::string megadigits = std::string(1 << 20, '7') + "0000000000000300";
  const std::string value = "18446744073709551716_4294967356, " // 2^64 + 100, 2^32 + 60
                            "-1099511627476_-1099511627716, "   // 300 - 2^40, 60 - 2^40
                            "+" +
                            megadigits +
                            "_65736, "                                  // 300, 200 + 2^16
                            "2147483748_-2147483448. "                  // 100 + 2^31, 200 - 2^31
                            "40000_-40000, -0000000000065436_-65336\n"; // 100, 200
  const SavedMap map = StartAndSave("quarn.lines: " + value, 0);
  EXPECT_EQ(FileText(saved_),
            "quarn.lines: 100_60, 300_60, 300_200, 100_200. -25536_25536, 100_200\n"
            "quarn.towns: \n");
  EXPECT_TRUE(WaitForLines(display_, window_,
                           {Points({{100, 60}, {300, 60}, {300, 200}, {100, 200}}),
                            Points({{-25536, 25536}, {100, 200}})}));
}

// Thousands of towns, each with its place; start-up is slow but must end.
TEST_F(HostileInput, ThousandsOfTowns) {
  constexpr int kTowns = 10000;
  const std::string towns = support::TownsResources(kTowns);
  timeout_ = std::chrono::seconds(90);
  const auto start = Clock::now();
  StartAndSave(towns, kTowns);
  std::cout << "start-up and save with " << kTowns << " towns: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
            << " ms\n";
  EXPECT_EQ(FileText(saved_), "quarn.lines: \n" + towns);
  const std::vector<Window> windows = ViewableChildren(display_, window_.work_area);
  ASSERT_EQ(windows.size(), static_cast<size_t>(kTowns));
  for (const int i : {0, 99, 101, 4321, kTowns - 1}) {
    const Box box = Geometry(display_, windows[i]); // stacked in creation order
    EXPECT_TRUE(box.x == i % 100 * 10 && box.y == i / 100 * 10)
        << "town " << i << " at (" << box.x << "," << box.y << ")";
  }
}

// Names with the characters of the resource syntax, escapes, white space and bytes beyond
// ASCII. Each name is taken as the resource manager delivers it; a name that the position lines
// could not address back gets none and comes back at the top-left corner.
TEST_F(HostileInput, TownNamesOfEveryKind) {
  const std::string resources =
      "quarn.towns: Alder, Brook ,,  Cedar\\\\Ford,Dune:Gap,Elm*Hill,Fir.Glen,?,"
      "\303\251t\303\251,Line\\nBreak,Tab\tEnd,\377\200,Cont\\\n"
      "inued, Last ,\\ x, , Never\n"
      "quarn*Alder.x: 30\nquarn*Alder.y: 40\n"
      "quarn*\303\251t\303\251.x: 200\nquarn*\303\251t\303\251.y: 120\n"
      "quarn*x.x: 400\nquarn*x.y: 300\n";
  const std::vector<std::string> names = {
      "Alder",       "Brook ",   "Cedar\\Ford", "Dune:Gap",
      "Elm*Hill",    "Fir.Glen", "?",           "\303\251t\303\251",
      "Line\nBreak", "Tab\tEnd", "\377\200",    "Continued",
      "Last ",       "x"};
  const SavedMap map = StartAndSave(resources, names.size());
  EXPECT_EQ(map.towns, names);
  EXPECT_EQ(FileText(saved_),
            "quarn.lines: \n"
            "quarn.towns: Alder, Brook , Cedar\\\\Ford, Dune:Gap, Elm*Hill, Fir.Glen, ?, "
            "\303\251t\303\251, Line\\nBreak, Tab\tEnd, \377\200, Continued, Last , x\n"
            "quarn*Alder.x: 30\nquarn*Alder.y: 40\n"
            "quarn*\303\251t\303\251.x: 200\nquarn*\303\251t\303\251.y: 120\n"
            "quarn*Tab\tEnd.x: 0\nquarn*Tab\tEnd.y: 0\n"
            "quarn*\377\200.x: 0\nquarn*\377\200.y: 0\n"
            "quarn*Continued.x: 0\nquarn*Continued.y: 0\n"
            "quarn*x.x: 400\nquarn*x.y: 300\n"
            "quarn.places: 30_40, 0_0, 0_0, 0_0, 0_0, 0_0, 0_0, 200_120, 0_0, 0_0, 0_0, 0_0, 0_0, "
            "400_300\n");
  ExpectSavedMapComesBack(names.size());
}

// Random bytes, leaning towards the characters that the readers care about, with a fixed seed
// so that a failure can be run again. Only the value's newlines are escaped; its backslashes are
// left for the resource manager to make of what it will.
std::string RandomValue(std::mt19937 &random, size_t size, const std::string &favoured) {
  std::string value;
  std::uniform_int_distribution<int> byte(1, 255), pick(0, static_cast<int>(favoured.size()) - 1);
  std::bernoulli_distribution lean(0.5);
  while (value.size() < size) {
    const char c = lean(random) ? favoured[pick(random)] : static_cast<char>(byte(random));
    value += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return value;
}

TEST_F(HostileInput, RandomBytes) {
  std::mt19937 random(20261222);
  const std::string lines = RandomValue(random, 256 << 10, "0123456789_-+.,   \t");
  const std::string towns = RandomValue(random, 4 << 10, "abcdefghij,.*:?\\ ");
  const std::string file = home_ + "/random.ad";
  WriteFile(file, "quarn.lines: " + lines + "\nquarn.towns: " + towns + "\n");
  // The number of towns is whatever the resource manager and the reader make of the bytes;
  // the windows are counted once they stop changing.
  Launch(WithEnvironment({{"XENVIRONMENT", file}}));
  ASSERT_FALSE(HasFatalFailure());
  size_t count = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const size_t now = ViewableChildren(display_, window_.work_area).size();
    const bool steady = now == count && now > 0;
    count = now;
    return steady;
  }));
  // Mapped with the main window, so up by the time its towns are.
  const bool left_out = FindTopLevel(display_, "load_warning_popup") != 0;
  quarn_.reset();
  ASSERT_TRUE(WaitUntil([&] { return FindTopLevel(display_, "quarn") == 0; }));
  const SavedMap map =
      StartAndSave("quarn.lines: " + lines + "\nquarn.towns: " + towns + "\n", count, left_out);
  std::cout << map.units.size() << " units and " << map.towns.size() << " towns read\n";
  ExpectSavedMapComesBack(count);
}

} // namespace
} // namespace e2e
