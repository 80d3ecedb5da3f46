// The map's resource text: parsing the lines, towns and places values and writing the saved file.
#pragma once

#include "drawing/draw_data.h"
#include "persistence/model/text_sink.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a lines value held that the store could not take.
struct LinesDropped {
  std::size_t polylines = 0;       // polylines with points past the store's MAX_UNITS
  std::size_t polyline_points = 0; // their points
  std::size_t points = 0;          // points past the MAX_POINTS of a polyline that it holds
};

// Fills an empty store (see ClearStore) from a lines value as the resource database delivers it.
LinesDropped ReadLines(std::string_view value, DrawData &data);

// The town names of a towns value, in order. The resource manager has already undone the file's
// escapes by the time the value arrives, so the names are taken as they stand.
std::vector<std::string> ReadTowns(std::string_view value);

// The places of a places value, in order, one for each of the towns, or nothing when it gives
// another number of them (after a hand edit of the towns alone) or a token is not a place
// ("X_Y").
std::optional<std::vector<XPoint>> ReadPlaces(std::string_view value, std::size_t towns);

// A town as the writer sees it: its widget name and its position in the work area.
struct TownPlace {
  std::string_view name;
  Position x, y;
};

// The towns in the work area's order, wherever they are held: a list made for a save, or the
// widget records themselves for a rescue that may allocate nothing.
class TownList {
public:
  virtual std::size_t Count() const = 0;
  virtual TownPlace At(std::size_t i) const = 0;

protected:
  ~TownList() = default;
};

// Whether the towns' own x and y entries bring each of them back to its place: every name can
// stand in a resource name, and no two towns share one. Sorts names, a slot for each town.
bool OwnEntriesPlaceEveryTown(const TownList &towns, std::string_view *names);

// The whole saved file: the lines line, the towns line, the towns' position lines and, with
// places, the places line.
void WriteMap(const DrawData &data, const TownList &towns, bool places, TextSink &sink);

// A town of a list made for a save.
struct TownEntry {
  std::string name;
  Position x, y;
};

// The whole saved file of those towns, with the places line where the towns need it.
std::string WriteMap(const DrawData &data, const std::vector<TownEntry> &towns);
