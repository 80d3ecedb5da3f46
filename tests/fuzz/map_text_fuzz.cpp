// libFuzzer target for the map's text: any lines, towns and places values read into a store
// within its limits, and the file written of them reads back, through the real resource manager,
// as the same units and the same towns, each town at its own place.
#include "drawing/model/unit_store.h"
#include "persistence/model/map_text.h"

#include <X11/Xresource.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Units = std::vector<std::vector<std::pair<short, short>>>;

void Require(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "map text fuzz: %s\n", what);
    std::abort();
  }
}

Units Read(const std::string &value) {
  auto data = std::make_unique<DrawData>();
  ClearStore(*data);
  ReadLines(value, *data);
  Require(data->num_units <= MAX_UNITS, "more units than the store holds");
  Units units;
  for (std::uint32_t i = 0; i <= MAX_UNITS; ++i) {
    const Unit &unit = data->units[i];
    Require(unit.num_points <= MAX_POINTS, "more points than a unit holds");
    if (i >= data->num_units) {
      Require(unit.num_points == 0, "points beyond the last unit");
      continue;
    }
    units.emplace_back();
    for (std::uint32_t j = 0; j < unit.num_points; ++j)
      units.back().emplace_back(unit.points[j].x, unit.points[j].y);
  }
  return units;
}

std::string Resource(XrmDatabase db, const char *name, const char *class_name) {
  char *type = nullptr;
  XrmValue value{};
  if (!XrmGetResource(db, name, class_name, &type, &value) || value.addr == nullptr)
    return "";
  return value.addr;
}

std::optional<std::string> TownCoordinate(XrmDatabase db, const std::string &name,
                                          const char *coordinate) {
  XrmQuark names[] = {XrmStringToQuark("quarn"),     XrmStringToQuark("main_window"),
                      XrmStringToQuark("work_area"), XrmStringToQuark(name.c_str()),
                      XrmStringToQuark(coordinate),  NULLQUARK};
  XrmQuark classes[] = {XrmStringToQuark("Gorvane"),       XrmStringToQuark("XmMainWindow"),
                        XrmStringToQuark("XmDrawingArea"), XrmStringToQuark("XmPushButton"),
                        XrmStringToQuark("Position"),      NULLQUARK};
  XrmRepresentation type;
  XrmValue value{};
  if (!XrmQGetResource(db, names, classes, &type, &value) || value.addr == nullptr)
    return std::nullopt;
  return std::string(value.addr);
}

// Where each town stands once loaded: at its own x and y where no other town shares its name,
// else at its place in the places line.
std::vector<std::pair<short, short>> LoadedPlaces(XrmDatabase db) {
  const std::vector<std::string> names = ReadTowns(Resource(db, "quarn.towns", "Gorvane.Towns"));
  const std::optional<std::vector<XPoint>> places =
      ReadPlaces(Resource(db, "quarn.places", "Gorvane.Places"), names.size());
  const bool placed = places.has_value();
  std::vector<std::pair<short, short>> loaded;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool unique = std::count(names.begin(), names.end(), names[i]) == 1;
    const std::optional<std::string> x = unique ? TownCoordinate(db, names[i], "x") : std::nullopt;
    const std::optional<std::string> y = unique ? TownCoordinate(db, names[i], "y") : std::nullopt;
    loaded.emplace_back(x        ? static_cast<short>(std::atoi(x->c_str()))
                        : placed ? (*places)[i].x
                                 : 0,
                        y        ? static_cast<short>(std::atoi(y->c_str()))
                        : placed ? (*places)[i].y
                                 : 0);
  }
  return loaded;
}

} // namespace

// The locale of the environment, as the program takes it at start-up: the text must not care.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::setlocale(LC_ALL, "");
  return 0;
}

// The input is the lines value, a NUL, the towns value, a NUL, then the places value; a
// resource value holds no NUL, so any later NUL ends the places value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(bytes), size);
  const std::size_t split = std::min(input.find('\0'), input.size());
  const std::string lines = input.substr(0, split);
  const std::string rest = split < input.size() ? input.substr(split + 1) : "";
  const std::size_t towns_end = std::min(rest.find('\0'), rest.size());
  const std::string towns = rest.substr(0, towns_end);
  const std::string after = towns_end < rest.size() ? rest.substr(towns_end + 1) : "";
  const std::string places_value = after.substr(0, after.find('\0'));

  const Units units = Read(lines);
  const std::vector<std::string> names = ReadTowns(towns);
  const std::optional<std::vector<XPoint>> places = ReadPlaces(places_value, names.size());
  Require(!places || places->size() == names.size(), "places that do not count alike");
  // The towns at the places given where they give one for each, else anywhere.
  std::vector<TownEntry> entries;
  std::vector<std::pair<short, short>> positions;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string &name = names[i];
    Require(!name.empty() && name.find(',') == std::string::npos, "a name that is empty or split");
    const XPoint at =
        places ? (*places)[i]
               : XPoint{static_cast<short>(i * 37 - 500), static_cast<short>(name.size())};
    entries.push_back({name, at.x, at.y});
    positions.emplace_back(at.x, at.y);
  }

  auto data = std::make_unique<DrawData>();
  ClearStore(*data);
  ReadLines(lines, *data);
  const std::string text = WriteMap(*data, entries);

  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(text.c_str());
  const Units again = Read(Resource(db, "quarn.lines", "Gorvane.Lines"));
  const std::vector<std::string> names_again =
      ReadTowns(Resource(db, "quarn.towns", "Gorvane.Towns"));
  const std::vector<std::pair<short, short>> positions_again = LoadedPlaces(db);
  XrmDestroyDatabase(db);

  // Units with points come back as they were; empty ones after the last of those come back as
  // one empty unit, and no others exist.
  Units with_points;
  std::copy_if(units.begin(), units.end(), std::back_inserter(with_points),
               [](const auto &unit) { return !unit.empty(); });
  Units expected = with_points;
  if (!with_points.empty() && units.back().empty())
    expected.emplace_back();
  Require(again == expected, "the units do not come back");
  Require(names_again == names, "the towns do not come back");
  Require(positions_again == positions, "a town does not come back to its place");
  return 0;
}
