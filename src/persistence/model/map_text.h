// The map's resource text: parsing the lines and towns values and writing the saved file.
#pragma once

#include "drawing/draw_data.h"

#include <string>
#include <string_view>
#include <vector>

// Fills an empty store (see ClearStore) from a lines value as the resource database delivers it.
void ReadLines(std::string_view value, DrawData &data);

// The town names of a towns value, in order. The resource manager has already undone the file's
// escapes by the time the value arrives, so the names are taken as they stand.
std::vector<std::string> ReadTowns(std::string_view value);

// A town as saving sees it: its widget name and its position in the work area.
struct TownEntry {
  std::string name;
  Position x, y;
};

// The whole saved file: the lines line, the towns line and the towns' position lines.
std::string WriteMap(const DrawData &data, const std::vector<TownEntry> &towns);
