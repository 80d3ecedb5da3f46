// Rebuilding the map from the application resources at start-up.
#include "persistence/load.h"

#include "drawing/towns.h"
#include "persistence/map_text.h"

void LoadMap(DrawData *data, const AppData *app_data) {
  ReadLines(app_data->lines, *data);
  // No creation arguments: each town takes its x and y from the resource database under its name.
  for (const std::string &name : ReadTowns(app_data->towns))
    AddTown(data, name.c_str(), nullptr, 0);
}
