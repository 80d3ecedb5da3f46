// The gestures of a session with the program that the tests and the benchmark share.
#include "support/gestures.h"

#include "support/dialogs.h"
#include "support/input.h"
#include "support/wait.h"

#include <algorithm>

namespace support {

std::optional<MainWindow> WaitForMainWindow(Display *display, std::chrono::milliseconds timeout) {
  std::optional<MainWindow> found;
  // The predicate stores each try in found, so after a timeout it holds the last, empty result.
  WaitUntil([&] { return (found = FindMainWindow(display)).has_value(); }, timeout);
  return found;
}

std::vector<Window> OpenMenu(Display *display, Window cascade, size_t entries,
                             std::chrono::milliseconds timeout) {
  ClickCentre(display, cascade);
  std::vector<Window> shown;
  // The count must match exactly: a menu still filling up, or one with another number of entries,
  // keeps the wait going, and a timeout gives an empty list, not a partial one.
  if (!WaitUntil([&] { return (shown = PostedMenuEntries(display)).size() == entries; }, timeout))
    return {};
  return shown;
}

SaveDialog WaitForSaveDialog(Display *display, std::chrono::milliseconds timeout) {
  SaveDialog found;
  // A slow program maps the dialog's text fields late.
  WaitUntil(
      [&] {
        found.dialog = FindTopLevel(display, "Save graphics_popup");
        // The selection is looked up only in a dialog that exists. After a timeout dialog may be
        // set while selection is still 0, so selection is the one to test for success.
        found.selection = found.dialog ? SaveDialogSelection(display, found.dialog) : 0;
        return found.selection != 0;
      },
      timeout);
  return found;
}

SaveDialog StartSave(Display *display, const MainWindow &window, const std::string &path,
                     std::chrono::milliseconds timeout) {
  const std::vector<Window> entries = OpenMenu(display, window.file_cascade, 2, timeout);
  if (entries.empty())
    return {};
  // The entries come top first, so index 0 is Save... in a File menu of two.
  ClickCentre(display, entries[0]);
  const SaveDialog dialog = WaitForSaveDialog(display, timeout);
  if (dialog.selection) {
    // TypeOver sends its keys to whatever has the keyboard focus, so the click has to come first
    // to put it in the selection field.
    ClickCentre(display, dialog.selection);
    TypeOver(display, path);
  }
  return dialog;
}

std::vector<Window> Scales(Display *display, const MainWindow &window) {
  std::vector<Window> scales;
  // The text field is a child of the same parent; having no child windows keeps it out of the
  // list.
  for (Window child : Children(display, Parent(display, window.text_field)))
    if (!Children(display, child).empty())
      scales.push_back(child);
  // Sorted by y from top to bottom, so that callers can rely on index 0 being the width scale.
  std::sort(scales.begin(), scales.end(),
            [&](Window a, Window b) { return Geometry(display, a).y < Geometry(display, b).y; });
  return scales;
}

void FocusScale(Display *display, Window scale) {
  const std::vector<Window> bar = Children(display, scale);
  if (bar.empty())
    return;
  const Box box = Geometry(display, bar[0]);
  // For a bar 100 wide this is x 98, one pixel short of the last column, 99.
  ClickIn(display, bar[0], box.width - 2, box.height / 2);
}

} // namespace support
