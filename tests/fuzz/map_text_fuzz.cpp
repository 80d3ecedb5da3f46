// libFuzzer target for the map's text: any lines and towns values read into a store within its
// limits, and the file written of them reads back, through the real resource manager, as the
// same units and the same towns.
#include "drawing/model/unit_store.h"
#include "persistence/model/map_text.h"

#include <X11/Xresource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

} // namespace

// The input is the lines value, a NUL, then the towns value; a resource value holds no NUL, so
// any later NUL ends the towns value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(bytes), size);
  const std::size_t split = std::min(input.find('\0'), input.size());
  const std::string lines = input.substr(0, split);
  const std::string rest = split < input.size() ? input.substr(split + 1) : "";
  const std::string towns = rest.substr(0, rest.find('\0'));

  const Units units = Read(lines);
  const std::vector<std::string> names = ReadTowns(towns);
  std::vector<TownEntry> entries;
  for (const std::string &name : names) {
    Require(!name.empty() && name.find(',') == std::string::npos, "a name that is empty or split");
    entries.push_back({name, static_cast<Position>(name.size()), -1});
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
  return 0;
}
