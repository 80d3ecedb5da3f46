// A random point of a box that the caller's rule takes, for the seeded sessions' steps.
#pragma once

#include "support/window_tree.h"

#include <X11/Xlib.h>

#include <optional>
#include <random>

namespace support {

// Gives up after a few tries, so that a box the rule leaves no room in does not stall a session.
template <typename Rule>
std::optional<XPoint> RandomPointIn(const Box &box, std::mt19937 &random, Rule takes) {
  std::uniform_int_distribution<int> x(box.x, box.x + box.width - 1),
      y(box.y, box.y + box.height - 1);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const XPoint p{static_cast<short>(x(random)), static_cast<short>(y(random))};
    if (takes(p))
      return p;
  }
  return std::nullopt;
}

} // namespace support
