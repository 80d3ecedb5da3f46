// The resource databases that the towns of a large map are created under.
//
// A map file gives each town its place as "quarn*NAME.x" and "quarn*NAME.y", which the
// resource manager keeps in one table under the program's name. Every widget's resources are
// searched through that table, and its look-ups grow with its size: 65,000 towns made each
// widget's creation slow in proportion to the towns before it. So the towns are created a batch
// at a time under a database that holds everything of the display's but the other batches'
// own x and y entries, which can concern no widget but a town of their name.
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Towns created under one database; below this many, a map is created under the display's own.
inline constexpr std::size_t kTownsABatch = 1024;

// One entry of a database as the resource manager enumerates it: its value lies in the
// display's database, which outlives the copy.
struct DatabaseEntry {
  std::vector<XrmBinding> bindings;
  std::vector<XrmQuark> quarks; // ends with NULLQUARK
  XrmRepresentation type = NULLQUARK;
  XrmValue value{};
};

// A town's own x or y entry, by the town's name, small as a map holds two for each town.
struct OwnEntry {
  XrmQuark name = NULLQUARK, coordinate = NULLQUARK;
  XrmRepresentation type = NULLQUARK;
  XrmValue value{};
};

// The display's database taken apart: the towns' own x and y entries, ordered by name, and the
// rest; with the towns' names as quarks, in the order of the names given.
struct TownEntries {
  XrmDatabase whole = nullptr;
  XrmQuark program = NULLQUARK;
  std::vector<XrmQuark> towns;
  std::vector<DatabaseEntry> rest;
  std::vector<OwnEntry> own;
};

// For the towns of names, created in that order; named holds every name of the map, those
// left out too, whose entries then go to no batch. Null where the towns are better created
// under the display's database: a small map, or a screen whose database the toolkit keeps
// apart from the display's.
std::unique_ptr<TownEntries> SplitTownEntries(Widget work_area,
                                              const std::vector<std::string> &names,
                                              const std::vector<std::string> &named);

// While it lives, the display's database is one of entries.rest and the own entries of the
// towns first to first + count.
class BatchDatabase {
public:
  BatchDatabase(Display *display, const TownEntries &entries, std::size_t first, std::size_t count);
  ~BatchDatabase();
  BatchDatabase(const BatchDatabase &) = delete;
  BatchDatabase &operator=(const BatchDatabase &) = delete;

private:
  Display *display_;
  XrmDatabase whole_;
  XrmDatabase batch_ = nullptr;
};
