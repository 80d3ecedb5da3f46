// The map's resource text: reading, writing, and reading back through the real resource manager.

// Ahead of the X headers, whose None and Bool macros would break it.
#include <gtest/gtest.h>

#include "drawing/model/unit_store.h"
#include "persistence/model/map_text.h"

#include <X11/Xresource.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int, int>>;
using Units = std::vector<Points>;

// DrawData is too large for a comfortable stack frame.
std::unique_ptr<DrawData> EmptyStore() {
  auto data = std::make_unique<DrawData>();
  ClearStore(*data);
  return data;
}

std::unique_ptr<DrawData> StoreOf(const Units &units) {
  auto data = EmptyStore();
  for (const Points &points : units) {
    Unit &unit = data->units[data->num_units++];
    for (const auto &[x, y] : points)
      unit.points[unit.num_points++] = XPoint{static_cast<short>(x), static_cast<short>(y)};
    unit.complete = True;
  }
  return data;
}

Units UnitsOf(const DrawData &data) {
  Units units;
  for (std::uint32_t i = 0; i < data.num_units; ++i) {
    Points points;
    for (std::uint32_t j = 0; j < data.units[i].num_points; ++j)
      points.emplace_back(data.units[i].points[j].x, data.units[i].points[j].y);
    units.push_back(points);
  }
  return units;
}

// Every unit with a point is complete, and nothing lies beyond num_units, the spare slot included.
void ExpectWellFormed(const DrawData &data) {
  ASSERT_LE(data.num_units, MAX_UNITS);
  for (std::uint32_t i = 0; i <= MAX_UNITS; ++i) {
    if (i >= data.num_units) {
      EXPECT_EQ(data.units[i].num_points, 0u) << "slot " << i;
    } else if (data.units[i].num_points > 0) {
      EXPECT_TRUE(data.units[i].complete) << "slot " << i;
    }
  }
}

Units Loaded(const std::string &value) {
  auto data = EmptyStore();
  ReadLines(value, *data);
  ExpectWellFormed(*data);
  return UnitsOf(*data);
}

// A saved file as the toolkit will see it, parsed by the X resource manager itself.
class ResourceFile {
public:
  explicit ResourceFile(const std::string &text) {
    XrmInitialize();
    db_ = XrmGetStringDatabase(text.c_str());
  }
  ~ResourceFile() { XrmDestroyDatabase(db_); }
  ResourceFile(const ResourceFile &) = delete;
  ResourceFile &operator=(const ResourceFile &) = delete;

  // Quarks per component, as Xt looks a widget up, so a name with a blank stays one component.
  std::optional<std::string> Get(const std::vector<std::string> &names,
                                 const std::vector<std::string> &classes) const {
    std::vector<XrmQuark> name_quarks, class_quarks;
    for (const std::string &name : names)
      name_quarks.push_back(XrmStringToQuark(name.c_str()));
    for (const std::string &class_name : classes)
      class_quarks.push_back(XrmStringToQuark(class_name.c_str()));
    name_quarks.push_back(NULLQUARK);
    class_quarks.push_back(NULLQUARK);
    XrmRepresentation type;
    XrmValue value;
    if (!XrmQGetResource(db_, name_quarks.data(), class_quarks.data(), &type, &value))
      return std::nullopt;
    return std::string(static_cast<const char *>(value.addr));
  }

  std::string Lines() const { return Get({"quarn", "lines"}, {"Gorvane", "Lines"}).value_or(""); }
  std::string Towns() const { return Get({"quarn", "towns"}, {"Gorvane", "Towns"}).value_or(""); }

  // The x or y that Xt would give a town button of this name in the work area.
  std::optional<std::string> Town(const std::string &name, const std::string &coordinate) const {
    return Get({"quarn", "main_window", "work_area", name, coordinate},
               {"Gorvane", "XmMainWindow", "XmDrawingArea", "XmPushButton",
                coordinate == "x" ? "X" : "Y"});
  }

private:
  XrmDatabase db_ = nullptr;
};

TEST(ReadLines, ReadsTheLinesLanguage) {
  const struct {
    std::string value;
    Units units;
  } cases[] = {
      {"", {}},
      {"10_20, 110_20, 110_-5. 300_40, 350_90",
       {{{10, 20}, {110, 20}, {110, -5}}, {{300, 40}, {350, 90}}}},
      {"1_2.", {{{1, 2}}, {}}},
      {".", {{}}},
      {"   ", {{}}},
      {"1_2, , 3_4", {{{1, 2}}}},
      {"1_2,.3_4", {{{1, 2}, {3, 4}}}},
      {"1_2.,3_4", {{{1, 2}}, {{3, 4}}}},
      {",,1_2", {{{1, 2}}}},
      {"1_2 . 3_4", {{{1, 2}}, {{3, 4}}}},
      {"1_2, 5 _6", {{{1, 2}, {5, 2}}}},
      {"1_2, 5 6", {{{1, 2}, {5, 2}}}}, // only an underscore leads to y
      {"1_2, 7_ 8", {{{1, 2}, {7, 8}}}},
      {"3_4, 1.5_2", {{{3, 4}, {1, 4}}, {{5, 2}}}},
      {"40000_-40000", {{{-25536, 25536}}}},
      {"65536_-32768", {{{0, -32768}}}},
      {"4294967297_-4294967297", {{{1, -1}}}}, // too large for an int: the low bits still hold
      {"+3_-4", {{{3, -4}}}},
      // Coordinates that no token has supplied yet read as 0.
      {"5", {{{5, 0}}}},
      {"abc, 7_8", {{{0, 0}, {7, 8}}}},
      {"-_5", {{{0, 0}}}},
      {"1_2, 3_x", {{{1, 2}, {3, 2}}}},
      {"1_2_3 junk", {{{1, 2}}}},
      {"1_2.\n", {{{1, 2}}, {}}},
      // The POSIX locale's white space, and nothing else, is skipped.
      {"\t\n\v\f\r1_2", {{{1, 2}}}},
      {"1_2,\v,3_4", {{{1, 2}}}},
      {"1_2,\xa0,3_4", {{{1, 2}, {1, 2}, {3, 4}}}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Loaded(c.value), c.units) << "value \"" << c.value << '"';
}

std::string Join(int from, int to, const std::string &separator) {
  std::string text;
  for (int i = from; i < to; ++i)
    text += (i > from ? separator : "") + std::to_string(i) + '_' + std::to_string(i);
  return text;
}

TEST(ReadLines, ExcessPointsReplaceTheLastSilently) {
  auto data = EmptyStore();
  testing::internal::CaptureStdout();
  ReadLines(Join(0, 150, ", "), *data);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ExpectWellFormed(*data);
  ASSERT_EQ(data->num_units, 1u);
  ASSERT_EQ(data->units[0].num_points, MAX_POINTS);
  EXPECT_EQ(data->units[0].points[MAX_POINTS - 2].x, 98);
  EXPECT_EQ(data->units[0].points[MAX_POINTS - 1].x, 149);
}

TEST(ReadLines, UnitsBeyondTheStoreAreDropped) {
  const struct {
    std::string what, value;
  } cases[] = {
      {"150 closed units", Join(0, 150, ". ") + "."},
      {"100 units, the last closed", Join(0, 100, ". ") + "."},
      {"100 closed units, then one open", Join(0, 100, ". ") + ". 100_100"},
      {"100 closed units, then blanks", Join(0, 100, ". ") + ".  "},
  };
  for (const auto &c : cases) {
    auto data = EmptyStore();
    ReadLines(c.value, *data);
    ExpectWellFormed(*data);
    Units expected;
    for (int i = 0; i < int(MAX_UNITS); ++i)
      expected.push_back({{i, i}});
    EXPECT_EQ(UnitsOf(*data), expected) << c.what;
  }
}

TEST(ReadLines, FullStoreOfFullUnitsStaysInside) {
  std::string value;
  for (int i = 0; i < 120; ++i)
    value += Join(0, 120, ", ") + ". ";
  auto data = EmptyStore();
  ReadLines(value, *data);
  ExpectWellFormed(*data);
  ASSERT_EQ(data->num_units, MAX_UNITS);
  EXPECT_EQ(data->units[MAX_UNITS - 1].num_points, MAX_POINTS);
  EXPECT_EQ(data->units[MAX_UNITS - 1].points[MAX_POINTS - 1].y, 119);
}

TEST(ReadTowns, SplitsTheValueIntoNames) {
  const struct {
    std::string value;
    std::vector<std::string> names;
  } cases[] = {
      {"Alder, Brook", {"Alder", "Brook"}},
      {",,Alder,,, Brook,", {"Alder", "Brook"}},
      {"Alder , Brook", {"Alder ", "Brook"}},
      {"Alder,  ,Brook", {"Alder"}},
      {"", {}},
      {"  ", {}},
      {"\t\nAlder,\v Brook", {"Alder", "Brook"}},
      {"\xa0"
       "Alder",
       {"\xa0"
        "Alder"}},
      // The value arrives with the file's escapes undone: a backslash left in it is a backslash.
      {"New York, a\\nb", {"New York", "a\\nb"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ReadTowns(c.value), c.names) << "value \"" << c.value << '"';
}

TEST(WriteMap, WritesTheFileLineForLine) {
  const struct {
    std::string what;
    Units units;
    std::vector<TownEntry> towns;
    std::string text;
  } cases[] = {
      {"worked example",
       {{{10, 20}, {110, 20}, {110, -5}}, {{300, 40}, {350, 90}}},
       {{"Alder", 120, 15}, {"Brook", 340, 95}},
       "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90\n"
       "quarn.towns: Alder, Brook\n"
       "quarn*Alder.x: 120\n"
       "quarn*Alder.y: 15\n"
       "quarn*Brook.x: 340\n"
       "quarn*Brook.y: 95\n"},
      {"empty map", {}, {}, "quarn.lines: \nquarn.towns: \n"},
      {"units without towns",
       {{{1, 2}}, {{-32768, 32767}, {0, -1}}},
       {},
       "quarn.lines: 1_2. -32768_32767, 0_-1\nquarn.towns: \n"},
      {"towns without units",
       {},
       {{"North", -3, 0}},
       "quarn.lines: \nquarn.towns: North\nquarn*North.x: -3\nquarn*North.y: 0\n"},
      {"empty slots at the end", {{{1, 2}}, {}, {}}, {}, "quarn.lines: 1_2. \nquarn.towns: \n"},
      {"empty slots elsewhere",
       {{}, {{1, 2}}, {}, {{3, 4}}},
       {},
       "quarn.lines: 1_2. 3_4\nquarn.towns: \n"},
      // The places line only where the towns' own entries cannot bring every one back.
      {"same name twice",
       {},
       {{"Fen", 1, 2}, {"Alder", -5, 6}, {"Fen", 3, 4}},
       "quarn.lines: \nquarn.towns: Fen, Alder, Fen\n"
       "quarn*Fen.x: 1\nquarn*Fen.y: 2\nquarn*Alder.x: -5\nquarn*Alder.y: 6\n"
       "quarn*Fen.x: 3\nquarn*Fen.y: 4\n"
       "quarn.places: 1_2, -5_6, 3_4\n"},
      {"a name without position lines",
       {{{1, 2}}},
       {{"Alder", 7, 8}, {"dot.ted", -32768, 32767}},
       "quarn.lines: 1_2\nquarn.towns: Alder, dot.ted\n"
       "quarn*Alder.x: 7\nquarn*Alder.y: 8\n"
       "quarn.places: 7_8, -32768_32767\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(WriteMap(*StoreOf(c.units), c.towns), c.text) << c.what;
}

TEST(WriteMap, LeavesOutThePolylineBeingDrawn) {
  auto data = StoreOf({{{1, 2}}});
  Unit &drawn = UnderConstruction(*data);
  drawn.points[0] = XPoint{7, 8};
  drawn.num_points = 1;
  EXPECT_EQ(WriteMap(*data, {}), "quarn.lines: 1_2\nquarn.towns: \n");
}

// The town at (3, -4): its value text and whether its position lines are written.
TEST(WriteMap, EscapesNamesAndWritesOnlyPositionsThatComeBack) {
  const struct {
    std::string name, value_text;
    bool position;
  } cases[] = {
      {"Alder", "Alder", true},
      {"New York", "New York", true},
      {"Zürich", "Zürich", true},
      {"a,b", "a,b", true},
      {"back\\slash", "back\\\\slash", false},
      {"two\nlines", "two\\nlines", false},
      {"dot.ted", "dot.ted", false},
      {"star*", "star*", false},
      {"?", "?", false},
      {"co:lon", "co:lon", false},
      {"Alder ", "Alder ", false},
      {"  ", "  ", false},
      {"", "", false},
  };
  for (const auto &c : cases) {
    std::string text = "quarn.lines: \nquarn.towns: " + c.value_text + '\n';
    text += c.position ? "quarn*" + c.name + ".x: 3\nquarn*" + c.name + ".y: -4\n"
                       : "quarn.places: 3_-4\n";
    EXPECT_EQ(WriteMap(*EmptyStore(), {{c.name, 3, -4}}), text) << "name \"" << c.name << '"';
  }
}

TEST(RoundTrip, UnitsComeBackThroughTheResourceManager) {
  Units full(MAX_UNITS);
  for (int i = 0; i < int(MAX_UNITS); ++i)
    for (int j = 0; j < int(MAX_POINTS); ++j)
      full[i].emplace_back(i * 300 - 15000, j * 600 - 32768);
  const struct {
    std::string what;
    Units saved, loaded;
  } cases[] = {
      {"mixed",
       {{{5, 6}}, {{-32768, 32767}, {0, 0}, {32767, -32768}}},
       {{{5, 6}}, {{-32768, 32767}, {0, 0}, {32767, -32768}}}},
      {"full store", full, full},
      {"empty slots at the end come back as one", {{{1, 2}}, {}, {}}, {{{1, 2}}, {}}},
      {"empty slots elsewhere vanish", {{}, {{1, 2}}, {}, {{3, 4}}}, {{{1, 2}}, {{3, 4}}}},
      {"nothing", {}, {}},
  };
  for (const auto &c : cases) {
    const ResourceFile file(WriteMap(*StoreOf(c.saved), {}));
    EXPECT_EQ(Loaded(file.Lines()), c.loaded) << c.what;
  }
}

TEST(RoundTrip, TownsComeBackThroughTheResourceManager) {
  // Whether Xt gives the town its saved position back.
  const std::vector<std::pair<std::string, bool>> towns = {
      {"Alder", true},
      {"New York", true},
      {"Zürich", true},
      {"#hash", true},
      {"!bang", true},
      {"tab\there", true},
      {"quote\"", true},
      {"back\\slash", false},
      {"ends in backslash\\", false}, // unescaped, it would join the next line to this one
      {"\\101", false},               // unescaped, an octal escape
      {"lit\\n", false},
      {"two\nlines", false},
      {"dot.ted", false},
      {"star*", false},
      {"?", false},
      {"co:lon", false},
      {"Brook ", false},
  };
  std::vector<TownEntry> entries;
  for (std::size_t i = 0; i < towns.size(); ++i)
    entries.push_back({towns[i].first, Position(i + 1), Position(-int(i) - 1)});
  const ResourceFile file(WriteMap(*EmptyStore(), entries));

  std::vector<std::string> names;
  for (const auto &[name, position] : towns)
    names.push_back(name);
  EXPECT_EQ(ReadTowns(file.Towns()), names);

  for (std::size_t i = 0; i < towns.size(); ++i) {
    const auto &[name, position] = towns[i];
    EXPECT_EQ(file.Town(name, "x"), position ? std::optional(std::to_string(i + 1)) : std::nullopt)
        << name;
    EXPECT_EQ(file.Town(name, "y"),
              position ? std::optional(std::to_string(-int(i) - 1)) : std::nullopt)
        << name;
  }
  EXPECT_EQ(file.Town("other", "x"), std::nullopt);
}

// Whatever byte a name holds, a position line read back binds that town and nothing else, and
// the towns value reads back as the name itself would.
TEST(RoundTrip, NoNameCorruptsTheFile) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string b(1, char(byte));
    for (const std::string &name : {"a" + b + "z", "a" + b, b + "a", b, b + b}) {
      const std::string text = WriteMap(*EmptyStore(), {{name, 11, 22}});
      const ResourceFile file(text);
      const bool written = text.find("\nquarn*") != std::string::npos;
      EXPECT_EQ(ReadTowns(file.Towns()), ReadTowns(name)) << "byte " << byte;
      EXPECT_EQ(file.Town(name, "x"), written ? std::optional<std::string>("11") : std::nullopt)
          << "byte " << byte;
      EXPECT_EQ(file.Town(name, "y"), written ? std::optional<std::string>("22") : std::nullopt)
          << "byte " << byte;
      EXPECT_EQ(file.Town("other", "x"), std::nullopt) << "byte " << byte;
      EXPECT_EQ(file.Get({"quarn", "main_window", "work_area", "x"},
                         {"Gorvane", "XmMainWindow", "XmDrawingArea", "X"}),
                std::nullopt)
          << "byte " << byte;
    }
  }
  const ResourceFile empty(WriteMap(*EmptyStore(), {{"", 11, 22}}));
  EXPECT_EQ(empty.Town("other", "x"), std::nullopt);
}

} // namespace
