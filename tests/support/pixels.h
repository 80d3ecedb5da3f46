// The pixels of a window, and those that the server itself draws for a set of polylines.
#pragma once

#include "support/window_tree.h"

#include <X11/Xlib.h>

#include <vector>

namespace support {

// The pixels of a window's area, one value per pixel, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned long> values;
  unsigned long at(int x, int y) const {
    return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  long count(unsigned long value) const;
};
Pixels Grab(Display *display, Window window, int x, int y, int width, int height);

using Polyline = std::vector<XPoint>;

// Where the server itself puts the pixels of the polylines, drawn as the program repaints them
// (thin solid lines through XDrawLines), on a pixmap the size of the view: 1 on a line, else 0.
Pixels LinePixels(Display *display, Window like, const Box &view,
                  const std::vector<Polyline> &lines);

} // namespace support
