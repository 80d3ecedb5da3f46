// What the screen of the running binary should show, kept by the test with arithmetic and
// drawing of its own: the map, the polyline being drawn and its band, and the saved file.
#pragma once

// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include "session.h"

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace e2e {

struct ScreenModel {
  struct Town {
    std::string name;
    XPoint at;
    Window window = 0;
    int width = 0, height = 0;
    Box box() const { return {at.x, at.y, width, height}; }
  };
  std::vector<Polyline> units;
  std::vector<Town> towns; // in creation order, which is also their stacking order
  bool drawing = false;
  XPoint anchor{}, pointer{};
  Polyline drawn; // the fixed points of the polyline being drawn
  std::string name;
  unsigned width = 1000, height = 1000;
  std::string output; // what the program says after the output that the test last waited for

  static bool Near(XPoint p, XPoint q) {
    return std::abs(p.x - q.x) < 5 && std::abs(p.y - q.y) < 5;
  }

  // The factor is the float nearest new/old; the product is taken in double, truncated toward
  // zero, and only its low 16 bits are kept.
  static short Scaled(short c, unsigned new_size, unsigned old_size) {
    const float factor = static_cast<float>(static_cast<double>(new_size) / old_size);
    const auto whole = static_cast<long long>(std::trunc(c * static_cast<double>(factor)));
    const long long low = ((whole % 65536) + 65536) % 65536;
    return static_cast<short>(low >= 32768 ? low - 65536 : low);
  }

  // Everything on the map goes with a change of size, the polyline being drawn and its band too.
  void Rescale(unsigned new_width, unsigned new_height) {
    const auto scale = [&](XPoint &p) {
      p = {Scaled(p.x, new_width, width), Scaled(p.y, new_height, height)};
    };
    for (Polyline &unit : units)
      for (XPoint &p : unit)
        scale(p);
    for (XPoint &p : drawn)
      scale(p);
    for (Town &town : towns)
      scale(town.at);
    if (drawing) {
      scale(anchor);
      scale(pointer);
    }
    width = new_width;
    height = new_height;
  }

  // A press of button 1 to 3 in the bare work area.
  void Press(XPoint at, bool shift) {
    if (!name.empty()) {
      towns.push_back({name, at});
    } else if (drawing) {
      if (!Near(anchor, at)) {
        if (drawn.empty())
          drawn.push_back(anchor);
        if (drawn.size() < 100) {
          drawn.push_back(at);
        } else {
          output += "The unit buffer is full, overwrite the last...\n";
          drawn.back() = at;
        }
        anchor = pointer = at;
        return;
      }
      drawing = false;
      if (drawn.empty())
        return;
      if (units.size() == 100) {
        output += "The graphic buffer is full, overwrite the last...\n";
        units.back() = drawn;
      } else {
        units.push_back(drawn);
      }
      drawn.clear();
    } else if (shift) {
      for (auto unit = units.begin(); unit != units.end(); ++unit)
        if (std::any_of(unit->begin(), unit->end(), [&](XPoint p) { return Near(p, at); })) {
          units.erase(unit);
          return;
        }
    } else {
      drawing = true;
      anchor = pointer = at;
    }
  }

  void Motion(XPoint at) {
    if (drawing)
      pointer = at;
  }

  std::string SavedFile() const {
    std::string text = "quarn.lines: ";
    for (size_t i = 0; i < units.size(); ++i)
      for (size_t j = 0; j < units[i].size(); ++j) {
        const XPoint p = units[i][j];
        text += std::to_string(p.x) + "_" + std::to_string(p.y);
        text += j + 1 < units[i].size() ? ", " : i + 1 < units.size() ? ". " : "";
      }
    text += "\nquarn.towns: ";
    for (size_t i = 0; i < towns.size(); ++i)
      text += (i > 0 ? ", " : "") + towns[i].name;
    text += "\n";
    for (const Town &town : towns)
      text += "quarn*" + town.name + ".x: " + std::to_string(town.at.x) + "\nquarn*" + town.name +
              ".y: " + std::to_string(town.at.y) + "\n";
    // The names are plain words: only two towns of one name need the places line.
    std::set<std::string> names;
    bool shared = false;
    for (const Town &town : towns)
      shared = !names.insert(town.name).second || shared;
    if (shared) {
      text += "quarn.places: ";
      for (size_t i = 0; i < towns.size(); ++i)
        text += (i > 0 ? ", " : "") + std::to_string(towns[i].at.x) + "_" +
                std::to_string(towns[i].at.y);
      text += "\n";
    }
    return text;
  }

  // The view as a full repaint draws it: the background, every line in the foreground, the
  // band as the XOR of foreground and background; drawn by the server on a pixmap.
  Pixels Reference(Display *display, Window like, const Box &view, unsigned long foreground,
                   unsigned long background) const {
    const auto attributes = Attributes(display, like);
    const Pixmap pixmap =
        XCreatePixmap(display, like, static_cast<unsigned>(view.width),
                      static_cast<unsigned>(view.height), static_cast<unsigned>(attributes->depth));
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, gc, background);
    XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(view.width),
                   static_cast<unsigned>(view.height));
    XSetForeground(display, gc, foreground);
    const auto draw = [&](Polyline line) {
      for (XPoint &p : line)
        p.x = static_cast<short>(p.x - view.x), p.y = static_cast<short>(p.y - view.y);
      XDrawLines(display, pixmap, gc, line.data(), static_cast<int>(line.size()), CoordModeOrigin);
    };
    for (const Polyline &unit : units)
      draw(unit);
    if (drawing && !drawn.empty())
      draw(drawn);
    if (drawing) {
      XSetFunction(display, gc, GXxor);
      XSetForeground(display, gc, foreground ^ background);
      XDrawLine(display, pixmap, gc, anchor.x - view.x, anchor.y - view.y, pointer.x - view.x,
                pointer.y - view.y);
    }
    Pixels pixels = Grab(display, pixmap, 0, 0, view.width, view.height);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    return pixels;
  }
};

// Pixels that differ between two grabs of the same view, outside the boxes (in view pixels
// offset by view), with a few examples.
inline std::pair<long, std::string> Differences(const Pixels &a, const Pixels &b, const Box &view,
                                                const std::vector<Box> &ignored = {}) {
  long count = 0;
  std::ostringstream examples;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const int wx = x + view.x, wy = y + view.y;
      if (a.at(x, y) == b.at(x, y) ||
          std::any_of(ignored.begin(), ignored.end(),
                      [&](const Box &box) { return box.contains(wx, wy); }))
        continue;
      if (count++ < 5)
        examples << " (" << wx << "," << wy << ") " << a.at(x, y) << " vs " << b.at(x, y);
    }
  return {count, examples.str()};
}

} // namespace e2e
