// The rule by which a resize moves every coordinate of the map.
#include "drawing/scale_rule.h"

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
