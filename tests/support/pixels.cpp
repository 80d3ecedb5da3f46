// The pixels of a window, and those that the server itself draws for a set of polylines.
#include "support/pixels.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <stdexcept>

namespace support {

// Works on the flat value list, so the row layout does not matter here.
long Pixels::count(unsigned long value) const {
  return std::count(values.begin(), values.end(), value);
}

Pixels Grab(Display *display, Window window, int x, int y, int width, int height) {
  // Passing False keeps events that have already arrived in the queue for the caller.
  XSync(display, False);
  XImage *image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
  if (!image)
    throw std::runtime_error("XGetImage failed");
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.values.reserve(static_cast<size_t>(width) * height);
  // The outer loop runs over rows because at() relies on that order: with a width of 10, the pixel
  // at column 3 of row 2 is value 23.
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      pixels.values.push_back(XGetPixel(image, col, row));
  XDestroyImage(image);
  return pixels;
}

Pixels LinePixels(Display *display, Window like, const Box &view,
                  const std::vector<Polyline> &lines) {
  const auto attributes = Attributes(display, like);
  const Pixmap pixmap = XCreatePixmap(display, like, view.width, view.height, attributes->depth);
  const GC gc = XCreateGC(display, pixmap, 0, nullptr);
  // A new pixmap's contents are undefined, so it is filled with 0 before anything is drawn.
  XSetForeground(display, gc, 0);
  XFillRectangle(display, pixmap, gc, 0, 0, view.width, view.height);
  XSetForeground(display, gc, 1);
  // Each line is a copy, so shifting it into the view's coordinates leaves the caller's points
  // alone: with view.x at 40, x 45 becomes 5.
  for (Polyline line : lines) {
    for (XPoint &point : line)
      point.x -= view.x, point.y -= view.y;
    XDrawLines(display, pixmap, gc, line.data(), static_cast<int>(line.size()), CoordModeOrigin);
  }
  Pixels pixels = Grab(display, pixmap, 0, 0, view.width, view.height);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  return pixels;
}

} // namespace support
