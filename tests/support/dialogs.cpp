// The program's dialogs and text fields, driven from the keyboard as a user would.
#include "support/dialogs.h"

#include "support/input.h"
#include "support/window_tree.h"

#include <vector>

namespace support {

Window SaveDialogSelection(Display *display, Window dialog) {
  const std::vector<Window> box = ViewableChildren(display, dialog);
  if (box.size() != 1)
    return 0;
  std::vector<Window> texts;
  for (Window child : ViewableChildren(display, box[0]))
    if (Children(display, child).empty())
      texts.push_back(child);
  if (texts.size() != 2)
    return 0;
  return Geometry(display, texts[0]).y > Geometry(display, texts[1]).y ? texts[0] : texts[1];
}

void TypeOver(Display *display, const std::string &text) {
  PressChord(display, "Control_L", "slash");
  if (text.empty())
    PressKey(display, "BackSpace");
  else
    TypeText(display, text);
}

} // namespace support
