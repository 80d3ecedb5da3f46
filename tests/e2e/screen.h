// What a test of the running binary sees of it on the server: its windows, found by their place
// in the window tree, and the pixels of its work area.
#pragma once

// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include "../support/xvfb.h"
#include "quarn_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace e2e {

// The program destroys windows while the test looks at them; a query of a window that is gone
// fails and is simply seen as no answer.
inline int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

// Polls condition until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds timeout = kTimeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition())
      return true;
    if (Clock::now() >= deadline)
      return false;
    usleep(2000);
  }
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

inline std::vector<Window> Children(Display *display, Window window) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
    result.reserve(count);
    for (unsigned i = 0; i < count; ++i)
      result.push_back(children[i]);
    XFree(children);
  }
  return result;
}

inline Window Parent(Display *display, Window window) {
  Window root, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) && children)
    XFree(children);
  return parent;
}

inline std::optional<XWindowAttributes> Attributes(Display *display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes))
    return std::nullopt;
  return attributes;
}

inline bool Viewable(Display *display, Window window) {
  const auto attributes = Attributes(display, window);
  return attributes && attributes->map_state == IsViewable;
}

// Position in the parent and size.
inline Box Geometry(Display *display, Window window) {
  const auto attributes = Attributes(display, window);
  if (!attributes)
    return {};
  return {attributes->x, attributes->y, attributes->width, attributes->height};
}

inline std::vector<Window> ViewableChildren(Display *display, Window window) {
  std::vector<Window> result;
  for (Window child : Children(display, window))
    if (Viewable(display, child))
      result.push_back(child);
  return result;
}

// The viewable top-level window whose WM_CLASS instance name is name, or 0.
inline Window FindTopLevel(Display *display, const std::string &name) {
  for (Window window : Children(display, DefaultRootWindow(display))) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
      continue;
    const bool match = hint.res_name && name == hint.res_name;
    XFree(hint.res_name);
    XFree(hint.res_class);
    if (match && Viewable(display, window))
      return window;
  }
  return 0;
}

// The first viewable window of the subtree (depth first) for which test holds, or 0.
inline Window FindInTree(Display *display, Window top, const std::function<bool(Window)> &test) {
  if (!Viewable(display, top))
    return 0;
  if (test(top))
    return top;
  for (Window child : Children(display, top))
    if (Window found = FindInTree(display, child, test))
      return found;
  return 0;
}

// The part of the work area that its clip window shows, in work-area pixels.
inline Box VisiblePart(Display *display, Window work_area) {
  const Box work = Geometry(display, work_area);
  const Box clip = Geometry(display, Parent(display, work_area));
  return {-work.x, -work.y, std::min(clip.width, work.width + work.x),
          std::min(clip.height, work.height + work.y)};
}

// The windows of the main window that a session uses.
struct MainWindow {
  Window shell = 0;
  Window work_area = 0;
  Window text_field = 0;
  Window file_cascade = 0;
  Box view; // the visible part of the work area, in work-area pixels
};

// The main window once it is on the screen. Widgets carry no names on the server, so each is
// known by its place: the work area is the 1000x1000 window of the built-in resources, inside the
// clip window of the main window; the command window is the child of the main window with three
// children (two scales, each with a child, and the text field, without); the menu bar is the
// child with two childless children, "File" at the left and "Help" at the right.
inline std::optional<MainWindow> FindMainWindow(Display *display) {
  MainWindow found;
  found.shell = FindTopLevel(display, "quarn");
  if (!found.shell)
    return std::nullopt;
  found.work_area = FindInTree(display, found.shell, [&](Window w) {
    const Box box = Geometry(display, w);
    return box.width == 1000 && box.height == 1000;
  });
  if (!found.work_area)
    return std::nullopt;
  const Window clip = Parent(display, found.work_area);
  found.view = VisiblePart(display, found.work_area);
  for (Window child : Children(display, Parent(display, clip))) {
    const std::vector<Window> kids = Children(display, child);
    std::vector<Window> leaves;
    for (Window kid : kids)
      if (Children(display, kid).empty())
        leaves.push_back(kid);
    if (kids.size() == 3 && leaves.size() == 1)
      found.text_field = leaves[0];
    if (kids.size() == 2 && leaves.size() == 2)
      found.file_cascade =
          Geometry(display, leaves[0]).x < Geometry(display, leaves[1]).x ? leaves[0] : leaves[1];
  }
  if (!found.text_field || !found.file_cascade)
    return std::nullopt;
  return found;
}

// The entries of the menu pane that is posted, top to bottom: the viewable children of a
// viewable pane inside an override-redirect shell.
inline std::vector<Window> PostedMenuEntries(Display *display) {
  for (Window top : Children(display, DefaultRootWindow(display))) {
    const auto attributes = Attributes(display, top);
    if (!attributes || !attributes->override_redirect || attributes->map_state != IsViewable)
      continue;
    std::vector<Window> entries;
    FindInTree(display, top, [&](Window w) {
      entries = ViewableChildren(display, w);
      return !entries.empty() && std::all_of(entries.begin(), entries.end(), [&](Window entry) {
        return Children(display, entry).empty();
      });
    });
    if (!entries.empty()) {
      std::sort(entries.begin(), entries.end(), [&](Window a, Window b) {
        return Geometry(display, a).y < Geometry(display, b).y;
      });
      return entries;
    }
  }
  return {};
}

inline void ClickIn(Display *display, Window window, int x, int y, bool shift = false) {
  int root_x, root_y;
  RootPosition(display, window, &root_x, &root_y);
  if (shift)
    ShiftClick(display, root_x + x, root_y + y);
  else
    Click(display, root_x + x, root_y + y);
}

inline void ClickCentre(Display *display, Window window, bool shift = false) {
  const Box box = Geometry(display, window);
  ClickIn(display, window, box.width / 2, box.height / 2, shift);
}

// A key pressed while a modifier key is held, such as Control_L and slash.
inline void PressChord(Display *display, const char *modifier, const char *key) {
  const KeyCode held = XKeysymToKeycode(display, XStringToKeysym(modifier));
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
  ASSERT_NE(held, 0) << modifier;
  ASSERT_NE(code, 0) << key;
  XTestFakeKeyEvent(display, held, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XTestFakeKeyEvent(display, held, False, CurrentTime);
  XSync(display, False);
}

using Polyline = std::vector<XPoint>;

// Where the server itself puts the pixels of the polylines, drawn as the program repaints them
// (thin solid lines through XDrawLines), on a pixmap the size of the view: 1 on a line, else 0.
inline Pixels LinePixels(Display *display, Window like, const Box &view,
                         const std::vector<Polyline> &lines) {
  const auto attributes = Attributes(display, like);
  const Pixmap pixmap = XCreatePixmap(display, like, view.width, view.height, attributes->depth);
  const GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XSetForeground(display, gc, 0);
  XFillRectangle(display, pixmap, gc, 0, 0, view.width, view.height);
  XSetForeground(display, gc, 1);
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

// Waits until the black pixels of the visible work area are exactly those of the polylines,
// leaving out the boxes (town buttons, whose labels are black too).
inline ::testing::AssertionResult WaitForLines(Display *display, const MainWindow &window,
                                               const std::vector<Polyline> &lines,
                                               const std::vector<Box> &ignored = {}) {
  const Pixels expected = LinePixels(display, window.work_area, window.view, lines);
  const unsigned long black = BlackPixel(display, DefaultScreen(display));
  std::string mismatch;
  const bool matched = WaitUntil([&] {
    const Pixels shown = Grab(display, window.work_area, window.view.x, window.view.y,
                              window.view.width, window.view.height);
    long missing = 0, extra = 0;
    std::ostringstream examples;
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) {
        const int wx = x + window.view.x, wy = y + window.view.y;
        if (std::any_of(ignored.begin(), ignored.end(),
                        [&](const Box &box) { return box.contains(wx, wy); }))
          continue;
        const bool want = expected.at(x, y) != 0, is = shown.at(x, y) == black;
        if (want == is)
          continue;
        if (missing + extra < 5)
          examples << " (" << wx << "," << wy << ")" << (want ? " not black" : " black");
        ++(want ? missing : extra);
      }
    std::ostringstream text;
    text << missing << " line pixels not black, " << extra
         << " other pixels black:" << examples.str();
    mismatch = text.str();
    return missing == 0 && extra == 0;
  });
  if (matched)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "work area after " << kTimeout.count() << " ms: " << mismatch;
}

} // namespace e2e
