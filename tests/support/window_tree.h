// What a program shows of itself on the server: its windows, found by their place in the window
// tree, since widgets carry no names there.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace support {

// The program destroys windows while the test looks at them; a query of a window that is gone
// fails and is simply seen as no answer.
int IgnoreXErrors(Display *, XErrorEvent *);

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

std::vector<Window> Children(Display *display, Window window);
Window Parent(Display *display, Window window);
std::optional<XWindowAttributes> Attributes(Display *display, Window window);
bool Viewable(Display *display, Window window);
// Position in the parent and size.
Box Geometry(Display *display, Window window);
std::vector<Window> ViewableChildren(Display *display, Window window);

// The viewable top-level window whose WM_CLASS instance name is name, or 0.
Window FindTopLevel(Display *display, const std::string &name);
// The first viewable window of the subtree (depth first) for which test holds, or 0.
Window FindInTree(Display *display, Window top, const std::function<bool(Window)> &test);

// The part of the work area that its clip window shows, in work-area pixels.
Box VisiblePart(Display *display, Window work_area);

// The windows of the main window that a session uses.
struct MainWindow {
  Window shell = 0;
  Window work_area = 0;
  Window text_field = 0;
  Window file_cascade = 0;
  Box view; // the visible part of the work area, in work-area pixels
};

// The main window once it is on the screen, or nothing while it is not.
std::optional<MainWindow> FindMainWindow(Display *display);

// The entries of the menu pane that is posted, top to bottom: the viewable children of a
// viewable pane inside an override-redirect shell.
std::vector<Window> PostedMenuEntries(Display *display);

} // namespace support
