// The gestures of a session with the program that the tests and the benchmark share: each waits
// for what it needs with a deadline and says whether it came, the caller deciding what a
// failure is.
#pragma once

#include "support/window_tree.h"

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace support {

// The main window of a program that is starting, once it is on the screen.
std::optional<MainWindow> WaitForMainWindow(Display *display, std::chrono::milliseconds timeout);

// Opens a pulldown of the menu bar and gives its entries, top first, once it shows as many as
// expected; none if it does not.
std::vector<Window> OpenMenu(Display *display, Window cascade, size_t entries,
                             std::chrono::milliseconds timeout);

// The save dialog, once it shows its selection field; 0s while it does not.
struct SaveDialog {
  Window dialog = 0, selection = 0;
};
SaveDialog WaitForSaveDialog(Display *display, std::chrono::milliseconds timeout);

// File > Save..., and path typed over the dialog's selection, where the pointer stays: Return
// then activates OK. Gives the dialog, or 0s if it did not come with its selection.
SaveDialog StartSave(Display *display, const MainWindow &window, const std::string &path,
                     std::chrono::milliseconds timeout);

// The scales, width first: the command window's children that have children.
std::vector<Window> Scales(Display *display, const MainWindow &window);

// A click on the outer edge of a scale's bar gives the scale the focus without moving it.
void FocusScale(Display *display, Window scale);

} // namespace support
