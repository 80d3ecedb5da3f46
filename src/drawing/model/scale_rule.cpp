// The rule by which a resize moves every coordinate of the map.
#include "drawing/model/scale_rule.h"

#include "drawing/model/unit_store.h"

#include <algorithm>
#include <cstdint>

float ScaleFactor(Dimension new_size, Dimension old_size) {
  // A zero old size has no proportion to keep: leave the coordinates where they are.
  if (old_size == 0)
    return 1.0f;
  return static_cast<float>(static_cast<double>(new_size) / old_size);
}

short ScaleCoordinate(short c, float factor) {
  // In double the product is exact; in float it is not and gives other results.
  const double product = static_cast<double>(c) * factor;
  const auto whole = static_cast<std::int64_t>(product);
  return static_cast<short>(static_cast<std::uint16_t>(whole & 0xffff));
}

bool ScalePoints(DrawData &data, float fx, float fy) {
  const auto scale = [&](XPoint &point) {
    const XPoint old = point;
    point.x = ScaleCoordinate(point.x, fx);
    point.y = ScaleCoordinate(point.y, fy);
    return point.x != old.x || point.y != old.y;
  };
  bool moved = false;
  for (std::uint32_t i = 0; i < data.num_units; ++i) {
    Unit &unit = data.units[i];
    for (std::uint32_t j = 0; j < unit.num_points; ++j)
      moved = scale(unit.points[j]) || moved;
  }
  // One shape in one scale on the screen and in the file; the exposure that follows the size
  // change draws it at its new place.
  if (data.drawing) {
    Unit &unit = UnderConstruction(data);
    std::for_each(unit.points, unit.points + unit.num_points, scale);
    scale(data.anchor);
    scale(data.pointer);
  }
  return moved;
}
