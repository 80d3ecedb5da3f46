// Real input through the XTest extension, synchronised with the server.
#include "support/input.h"

#include "support/window_tree.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <stdexcept>

namespace support {

namespace {

KeyCode CodeOf(Display *display, KeySym keysym) {
  // Xlib gives keycode 0 for a keysym that no key carries; throwing here stops a test from going
  // on with a key that was never pressed.
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0)
    throw std::runtime_error("no key for keysym " + std::to_string(keysym));
  return code;
}

void Key(Display *display, KeySym keysym, bool press) {
  // The keysym only picks the physical key. Modifiers are not added here: a caller that needs
  // Shift presses it itself.
  XTestFakeKeyEvent(display, CodeOf(display, keysym), press, CurrentTime);
  XSync(display, False);
}

} // namespace

void MovePointer(Display *display, int root_x, int root_y) {
  // Screen -1 stands for the screen the pointer is on.
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XSync(display, False);
}

void PressButton(Display *display, unsigned button) {
  // The button stays down until ReleaseButton, so calls to MovePointer in between make a drag.
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XSync(display, False);
}

void ReleaseButton(Display *display, unsigned button) {
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
}

void Click(Display *display, int root_x, int root_y, unsigned button) {
  // A fake button event carries no position and lands wherever the pointer is, so the move must
  // come first.
  MovePointer(display, root_x, root_y);
  PressButton(display, button);
  ReleaseButton(display, button);
}

void ShiftClick(Display *display, int root_x, int root_y, unsigned button) {
  MovePointer(display, root_x, root_y);
  // Shift goes down before the button and up after it, so that both the press and the release
  // report it as held.
  Key(display, XK_Shift_L, true);
  PressButton(display, button);
  ReleaseButton(display, button);
  Key(display, XK_Shift_L, false);
}

void PressKey(Display *display, const char *keysym_name) {
  const KeySym keysym = XStringToKeysym(keysym_name);
  Key(display, keysym, true);
  Key(display, keysym, false);
}

void TypeText(Display *display, const std::string &text) {
  for (char ch : text) {
    const bool upper = ch >= 'A' && ch <= 'Z';
    // Keysyms of ASCII letters and digits equal their character codes, so those need no table. A
    // capital is turned into its small letter, the key to press: 'T' becomes 't' and is typed with
    // Shift.
    const KeySym keysym = ch == ' '   ? XK_space
                          : ch == '.' ? XK_period
                          : ch == '/' ? XK_slash
                          : ch == '-' ? XK_minus
                          : ch == '_' ? XK_underscore
                                      : static_cast<KeySym>(upper ? ch - 'A' + 'a' : ch);
    // Only capitals and '_' get Shift, so text should keep to letters, digits and the punctuation
    // named above.
    const bool shifted = upper || ch == '_';
    if (shifted)
      Key(display, XK_Shift_L, true);
    // The underscore is typed as Shift and the minus key, where a US layout has it: "a_B" presses
    // a, Shift+minus, Shift+b.
    Key(display, ch == '_' ? XK_minus : keysym, true);
    Key(display, ch == '_' ? XK_minus : keysym, false);
    if (shifted)
      Key(display, XK_Shift_L, false);
  }
}

void RootPosition(Display *display, Window window, int *x, int *y) {
  Window child;
  // Translates the window's own origin, inside its border, to root coordinates; child is required
  // by the call and ignored.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, x, y, &child);
}

void ClickIn(Display *display, Window window, int x, int y, bool shift) {
  int root_x, root_y;
  // x and y count from the window's origin. The position is asked for at each click, so a window
  // that has moved since the last one is still hit.
  RootPosition(display, window, &root_x, &root_y);
  if (shift)
    ShiftClick(display, root_x + x, root_y + y);
  else
    Click(display, root_x + x, root_y + y);
}

void ClickCentre(Display *display, Window window, bool shift) {
  const Box box = Geometry(display, window);
  ClickIn(display, window, box.width / 2, box.height / 2, shift);
}

void PressChord(Display *display, const char *modifier, const char *key) {
  // Both codes are looked up before anything is pressed: if either lookup throws, no modifier is
  // left held down on the server.
  const KeyCode held = CodeOf(display, XStringToKeysym(modifier));
  const KeyCode code = CodeOf(display, XStringToKeysym(key));
  // The modifier encloses the key, down first and up last, so both key events carry it. The server
  // handles requests in order, so one sync at the end covers all four.
  XTestFakeKeyEvent(display, held, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XTestFakeKeyEvent(display, held, False, CurrentTime);
  XSync(display, False);
}

} // namespace support
