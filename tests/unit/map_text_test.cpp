// The map's resource text: reading, writing, and reading back through the real resource manager.

// Ahead of the X headers, whose None and Bool macros would break it.
#include <gtest/gtest.h>

#include "drawing/model/unit_store.h"
#include "persistence/model/map_text.h"

#include <X11/Xresource.h>

#include <algorithm>
#include <clocale>
#include <locale>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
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

// Fills the store directly, without ReadLines, so that tests of the writer do not lean on the
// reader. Nothing is bounds-checked: callers pass at most MAX_UNITS units of at most MAX_POINTS
// points. An empty list becomes a unit without points that still counts in num_units, which is how
// the tests make empty slots.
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

// The reverse of StoreOf. Units without points are kept as empty lists, so a comparison also
// notices empty slots.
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
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_LE(data.num_units, MAX_UNITS);
  for (std::uint32_t i = 0; i <= MAX_UNITS; ++i) {
    if (i >= data.num_units) {
      EXPECT_EQ(data.units[i].num_points, 0u) << "slot " << i;
    } else if (data.units[i].num_points > 0) {
      EXPECT_TRUE(data.units[i].complete) << "slot " << i;
    }
  }
}

// Takes a value through ReadLines into a cleared store, checks the store's invariants and returns
// plain lists that EXPECT_EQ can compare and print.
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
  // The object owns db_; a copy would destroy the same database twice.
  ResourceFile(const ResourceFile &) = delete;
  ResourceFile &operator=(const ResourceFile &) = delete;

  // Quarks per component, as Xt looks a widget up, so a name with a blank stays one component.
  std::optional<std::string> Get(const std::vector<std::string> &names,
                                 const std::vector<std::string> &classes) const {
    // Names and classes run in parallel, one class for each name, from the application down to the
    // resource.
    std::vector<XrmQuark> name_quarks, class_quarks;
    for (const std::string &name : names)
      name_quarks.push_back(XrmStringToQuark(name.c_str()));
    for (const std::string &class_name : classes)
      class_quarks.push_back(XrmStringToQuark(class_name.c_str()));
    // Xrm takes no lengths: both lists have to end in NULLQUARK.
    name_quarks.push_back(NULLQUARK);
    class_quarks.push_back(NULLQUARK);
    XrmRepresentation type;
    XrmValue value;
    if (!XrmQGetResource(db_, name_quarks.data(), class_quarks.data(), &type, &value))
      return std::nullopt;
    // The value belongs to the database, so it is copied and the result can outlive the
    // ResourceFile.
    return std::string(static_cast<const char *>(value.addr));
  }

  std::string Lines() const { return Get({"quarn", "lines"}, {"Gorvane", "Lines"}).value_or(""); }
  std::string Towns() const { return Get({"quarn", "towns"}, {"Gorvane", "Towns"}).value_or(""); }
  std::optional<std::string> Places() const {
    return Get({"quarn", "places"}, {"Gorvane", "Places"});
  }

  // The x or y that Xt would give a town button of this name in the work area.
  std::optional<std::string> Town(const std::string &name, const std::string &coordinate) const {
    return Get({"quarn", "main_window", "work_area", name, coordinate},
               {"Gorvane", "XmMainWindow", "XmDrawingArea", "XmPushButton",
                coordinate == "x" ? "X" : "Y"});
  }

private:
  XrmDatabase db_ = nullptr;
};

// A comma ends a point; a full stop ends the unit and opens the next. So "1_2." leaves a second,
// empty unit, while an empty value makes none. A token of white space alone between commas stops
// the reading: in "1_2, , 3_4" the last point is not read.
TEST(ReadLines, ReadsTheLinesLanguage) {
  const struct {
    // Coordinates keep their low 16 bits: 40000 becomes 40000 - 65536 = -25536, 65536 becomes 0,
    // and 4294967297, which is 2^32 + 1, becomes 1.
    std::string value;
    // A coordinate that a token does not supply keeps its previous value: after "1_2", both "5 6"
    // and "5 _6" give (5, 2), and "3_x" gives (3, 2). The byte 0xA0 is no white space, so it makes
    // a token without numbers, which repeats the point (1, 2).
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

// Covers from up to, but not including, to: Join(0, 3, ", ") gives "0_0, 1_1, 2_2". Both
// coordinates equal the index, so a stored point tells which token it came from.
std::string Join(int from, int to, const std::string &separator) {
  std::string text;
  for (int i = from; i < to; ++i)
    text += (i > from ? separator : "") + std::to_string(i) + '_' + std::to_string(i);
  return text;
}

TEST(ReadLines, ExcessPointsReplaceTheLastSilently) {
  auto data = EmptyStore();
  testing::internal::CaptureStdout();
  const LinesDropped dropped = ReadLines(Join(0, 150, ", "), *data);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(dropped.polylines, 0u);
  EXPECT_EQ(dropped.polyline_points, 0u);
  EXPECT_EQ(dropped.points, 50u);
  ExpectWellFormed(*data);
  ASSERT_EQ(data->num_units, 1u);
  ASSERT_EQ(data->units[0].num_points, MAX_POINTS);
  EXPECT_EQ(data->units[0].points[MAX_POINTS - 2].x, 98);
  EXPECT_EQ(data->units[0].points[MAX_POINTS - 1].x, 149);
}

TEST(ReadLines, UnitsBeyondTheStoreAreDropped) {
  const struct {
    std::string what, value;
    LinesDropped dropped; // an empty unit past the store is no polyline left out
  } cases[] = {
      {"150 closed units", Join(0, 150, ". ") + ".", {50, 50, 0}},
      {"100 units, the last closed", Join(0, 100, ". ") + ".", {0, 0, 0}},
      {"100 closed units, then one open", Join(0, 100, ". ") + ". 100_100", {1, 1, 0}},
      {"100 closed units, then one of two points", Join(0, 100, ". ") + ". 7_7, 8_8", {1, 2, 0}},
      {"100 closed units, then blanks", Join(0, 100, ". ") + ".  ", {0, 0, 0}},
  };
  for (const auto &c : cases) {
    auto data = EmptyStore();
    const LinesDropped dropped = ReadLines(c.value, *data);
    EXPECT_EQ(dropped.polylines, c.dropped.polylines) << c.what;
    EXPECT_EQ(dropped.polyline_points, c.dropped.polyline_points) << c.what;
    EXPECT_EQ(dropped.points, c.dropped.points) << c.what;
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
  const LinesDropped dropped = ReadLines(value, *data);
  // 20 polylines of 120 points past the store, and 20 points past each of the 100 kept.
  EXPECT_EQ(dropped.polylines, 20u);
  EXPECT_EQ(dropped.polyline_points, 20u * 120);
  EXPECT_EQ(dropped.points, 100u * 20);
  ExpectWellFormed(*data);
  ASSERT_EQ(data->num_units, MAX_UNITS);
  EXPECT_EQ(data->units[MAX_UNITS - 1].num_points, MAX_POINTS);
  EXPECT_EQ(data->units[MAX_UNITS - 1].points[MAX_POINTS - 1].y, 119);
}

TEST(ReadPlaces, ReadsOnePlaceForEachTownOrNothing) {
  using Places = std::optional<std::vector<std::pair<int, int>>>;
  const struct {
    std::string value;
    std::size_t towns;
    Places places;
  } cases[] = {
      {"", 0, Places(std::in_place)},
      {"100_100, 400_150", 2, Places{{{100, 100}, {400, 150}}}},
      {" -5_+6 ,\t7_ 8\n", 2, Places{{{-5, 6}, {7, 8}}}},
      {"40000_-40000", 1, Places{{{-25536, 25536}}}},
      // Another number of places than towns: a hand edit of the towns alone.
      {"100_100, 400_150", 3, std::nullopt},
      {"100_100, 400_150", 1, std::nullopt},
      {"", 1, std::nullopt},
      // A place that is not X_Y makes the whole value void: its order would no longer hold.
      {"1_2, 3", 2, std::nullopt},
      {"1_2, 3_", 2, std::nullopt},
      {"1_2, _3", 2, std::nullopt},
      {"1_2, 3_4x", 2, std::nullopt},
      {"1_2. 3_4", 2, std::nullopt},
      {"1_2, ,3_4", 3, std::nullopt},
  };
  for (const auto &c : cases) {
    Places read;
    if (const std::optional<std::vector<XPoint>> places = ReadPlaces(c.value, c.towns)) {
      read.emplace();
      for (const XPoint &p : *places)
        read->emplace_back(p.x, p.y);
    }
    EXPECT_EQ(read, c.places) << "value \"" << c.value << "\" for " << c.towns << " towns";
  }
}

// White space before a name is dropped, but after it kept, so "Alder " stays distinct from
// "Alder". Empty names between commas are skipped, yet a name of blanks alone ends the list:
// "Alder,  ,Brook" gives only Alder.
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
  // The point goes into the slot under construction while num_units stays 1, so the writer has to
  // go by the count and not by which slots hold points.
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
  // Each point in the full store is different, so a lost or swapped one shows. The values stay
  // within a short: with 100 points, y runs from -32768 to 99 * 600 - 32768 = 26632.
  Units full(MAX_UNITS);
  for (int i = 0; i < int(MAX_UNITS); ++i)
    for (int j = 0; j < int(MAX_POINTS); ++j)
      full[i].emplace_back(i * 300 - 15000, j * 600 - 32768);
  const struct {
    std::string what;
    // What is loaded may differ from what was saved: {1, 2} with two empty slots after it is
    // written as "1_2. ", which reads back as that unit and a single empty one.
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
    // The text passes through Xrm before ReadLines sees it, so escapes and the blank after the
    // colon are treated as in a real start of the program.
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
  // Each town gets its own pair, such as 3 and -3 for the third, so a position bound to the wrong
  // town shows.
  for (std::size_t i = 0; i < towns.size(); ++i)
    entries.push_back({towns[i].first, Position(i + 1), Position(-int(i) - 1)});
  // The towns share one file, so a badly written name would also spoil its neighbours' lines.
  const ResourceFile file(WriteMap(*EmptyStore(), entries));

  std::vector<std::string> names;
  for (const auto &[name, position] : towns)
    names.push_back(name);
  // Names come back complete and in order, even those whose position is not written. None of them
  // holds a comma, which would split it in two.
  EXPECT_EQ(ReadTowns(file.Towns()), names);

  for (std::size_t i = 0; i < towns.size(); ++i) {
    const auto &[name, position] = towns[i];
    EXPECT_EQ(file.Town(name, "x"), position ? std::optional(std::to_string(i + 1)) : std::nullopt)
        << name;
    EXPECT_EQ(file.Town(name, "y"),
              position ? std::optional(std::to_string(-int(i) - 1)) : std::nullopt)
        << name;
  }
  // No town is called "other", so a value here would mean that some written line matches more than
  // its own town.
  EXPECT_EQ(file.Town("other", "x"), std::nullopt);
}

// Whatever byte a name holds, a position line read back binds that town and nothing else, and
// the towns value reads back as the name itself would.
TEST(RoundTrip, NoNameCorruptsTheFile) {
  // Byte 0 is left out because Get passes names as C strings, which would end there.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string b(1, char(byte));
    // Puts the byte in the middle, at the end, at the start, alone and doubled, since white space
    // and backslashes count differently by place.
    for (const std::string &name : {"a" + b + "z", "a" + b, b + "a", b, b + b}) {
      const std::string text = WriteMap(*EmptyStore(), {{name, 11, 22}});
      const ResourceFile file(text);
      // Taken from the text, not from a list of allowed bytes: the test leaves open which names
      // get a position, but one that is written has to work.
      const bool written = text.find("\nquarn*") != std::string::npos;
      // Compared with ReadTowns(name), not with the name itself, because a comma splits it and
      // leading white space is dropped: "a,z" gives two names on both sides.
      EXPECT_EQ(ReadTowns(file.Towns()), ReadTowns(name)) << "byte " << byte;
      EXPECT_EQ(file.Town(name, "x"), written ? std::optional<std::string>("11") : std::nullopt)
          << "byte " << byte;
      EXPECT_EQ(file.Town(name, "y"), written ? std::optional<std::string>("22") : std::nullopt)
          << "byte " << byte;
      EXPECT_EQ(file.Town("other", "x"), std::nullopt) << "byte " << byte;
      // A position line whose name had shrunk to nothing could set x on the work area itself.
      EXPECT_EQ(file.Get({"quarn", "main_window", "work_area", "x"},
                         {"Gorvane", "XmMainWindow", "XmDrawingArea", "X"}),
                std::nullopt)
          << "byte " << byte;
    }
  }
  // The loop makes no empty name, so that case is tested here.
  const ResourceFile empty(WriteMap(*EmptyStore(), {{"", 11, 22}}));
  EXPECT_EQ(empty.Town("other", "x"), std::nullopt);
}

// Where each town of a file stands once loaded: at its own x and y where its name is the only
// one of its kind and they are there, else at its place in the places line.
std::vector<std::pair<int, int>> LoadedPlaces(const ResourceFile &file) {
  const std::vector<std::string> names = ReadTowns(file.Towns());
  const std::optional<std::vector<XPoint>> places =
      ReadPlaces(file.Places().value_or(""), names.size());
  std::vector<std::pair<int, int>> loaded;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool unique = std::count(names.begin(), names.end(), names[i]) == 1;
    const std::optional<std::string> x = unique ? file.Town(names[i], "x") : std::nullopt;
    const std::optional<std::string> y = unique ? file.Town(names[i], "y") : std::nullopt;
    const bool placed = places.has_value();
    loaded.emplace_back(x        ? std::stoi(*x)
                        : placed ? (*places)[i].x
                                 : 0,
                        y        ? std::stoi(*y)
                        : placed ? (*places)[i].y
                                 : 0);
  }
  return loaded;
}

TEST(RoundTrip, EveryTownComesBackToItsOwnPlace) {
  const struct {
    std::vector<TownEntry> towns;
    bool places_line;
  } cases[] = {
      {{{"Mill", 100, 100}, {"Mill", 400, 150}, {"Mill", -7, 32767}}, true},
      {{{"Mill", 1, 2}, {"Alder", 3, 4}, {"Mill", 5, 6}}, true},
      {{{"dot.ted", 10, 20}, {"Alder", 30, 40}}, true},
      {{{"Brook ", 1, 1}, {"Brook", 2, 2}}, true},
      {{{"Alder", 30, 40}, {"Brook", -50, 60}}, false},
      {{}, false},
  };
  for (const auto &c : cases) {
    const std::string text = WriteMap(*EmptyStore(), c.towns);
    const ResourceFile file(text);
    std::vector<std::pair<int, int>> saved;
    for (const TownEntry &town : c.towns)
      saved.emplace_back(town.x, town.y);
    EXPECT_EQ(LoadedPlaces(file), saved) << text;
    EXPECT_EQ(file.Places().has_value(), c.places_line) << text;
    // Last, after every entry that earlier versions wrote and read.
    if (c.places_line) {
      EXPECT_EQ(text.find("quarn.places: "), text.rfind('\n', text.size() - 2) + 1) << text;
    }
  }
}

// What the map's text reads and writes is the POSIX locale's, whatever locale the process is in,
// and names that are not UTF-8 (Latin-1 ones of earlier versions) go back out byte for byte.
TEST(Locale, SameTextUnderEveryLocale) {
  const std::string lines = "\t1_-2, 300_40000.\v+5_6, \xa0 7_8. 9_10";
  const std::string towns = "Z\xfcrich, \xe6\x9d\xb1\xe4\xba\xac, na\xc3\xafve\xe6\x9d\xb1, \xa0"
                            "Fen, Mill, Mill, \xb5m";
  const auto read_and_write = [&] {
    auto data = EmptyStore();
    ReadLines(lines, *data);
    std::vector<TownEntry> entries;
    short x = -3;
    for (const std::string &name : ReadTowns(towns))
      entries.push_back({name, x, static_cast<Position>(x * -1000)}), x = static_cast<short>(x + 7);
    const std::string text = WriteMap(*data, entries);
    const ResourceFile file(text);
    return std::tuple(UnitsOf(*data), ReadTowns(towns), text, ReadTowns(file.Towns()),
                      LoadedPlaces(file));
  };
  ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
  const auto expected = read_and_write();
  EXPECT_EQ(std::get<1>(expected)[0], "Z\xfcrich");
  EXPECT_EQ(std::get<3>(expected), std::get<1>(expected));
  for (const char *locale : {"C.UTF-8", "de_DE.UTF-8", "de_DE.ISO-8859-1", "en_US.ISO-8859-15"}) {
    // locales-all provides them all. C++'s global locale too: its numbers group digits.
    ASSERT_TRUE(std::setlocale(LC_ALL, locale)) << locale << " is not installed";
    std::locale::global(std::locale(locale));
    EXPECT_EQ(read_and_write(), expected) << locale;
  }
  std::locale::global(std::locale::classic());
}

} // namespace
