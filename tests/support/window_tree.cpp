// What a program shows of itself on the server: its windows, found by their place in the window
// tree, since widgets carry no names there.
#include "support/window_tree.h"

#include <X11/Xutil.h>

#include <algorithm>

namespace support {

int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

std::vector<Window> Children(Display *display, Window window) {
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

Window Parent(Display *display, Window window) {
  Window root, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) && children)
    XFree(children);
  return parent;
}

std::optional<XWindowAttributes> Attributes(Display *display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes))
    return std::nullopt;
  return attributes;
}

bool Viewable(Display *display, Window window) {
  const auto attributes = Attributes(display, window);
  return attributes && attributes->map_state == IsViewable;
}

Box Geometry(Display *display, Window window) {
  const auto attributes = Attributes(display, window);
  if (!attributes)
    return {};
  return {attributes->x, attributes->y, attributes->width, attributes->height};
}

std::vector<Window> ViewableChildren(Display *display, Window window) {
  std::vector<Window> result;
  for (Window child : Children(display, window))
    if (Viewable(display, child))
      result.push_back(child);
  return result;
}

Window FindTopLevel(Display *display, const std::string &name) {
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

Window FindInTree(Display *display, Window top, const std::function<bool(Window)> &test) {
  if (!Viewable(display, top))
    return 0;
  if (test(top))
    return top;
  for (Window child : Children(display, top))
    if (Window found = FindInTree(display, child, test))
      return found;
  return 0;
}

Box VisiblePart(Display *display, Window work_area) {
  const Box work = Geometry(display, work_area);
  const Box clip = Geometry(display, Parent(display, work_area));
  return {-work.x, -work.y, std::min(clip.width, work.width + work.x),
          std::min(clip.height, work.height + work.y)};
}

// Each window is known by its place: the work area is the 1000x1000 window of the built-in
// resources, inside the clip window of the main window; the command window is the child of the
// main window with three children (two scales, each with a child, and the text field, without);
// the menu bar is the child with two childless children, "File" at the left and "Help" at the
// right.
std::optional<MainWindow> FindMainWindow(Display *display) {
  MainWindow found;
  found.shell = FindTopLevel(display, "quarn");
  // Under a window manager, inside its frame.
  if (!found.shell)
    found.shell = FindInTree(display, DefaultRootWindow(display), [&](Window w) {
      XClassHint hint{};
      if (!XGetClassHint(display, w, &hint))
        return false;
      const bool match = hint.res_name && std::string(hint.res_name) == "quarn";
      XFree(hint.res_name);
      XFree(hint.res_class);
      return match;
    });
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

std::vector<Window> PostedMenuEntries(Display *display) {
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

} // namespace support
