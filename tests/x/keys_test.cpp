// The keyboard as the toolkit binds it: every key of Motif's virtual bindings translates to its
// virtual key, and real key presses traverse, move the scales, edit the text and open the menus.
#include "app_fixture.h"

#include <Xm/Scale.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>
#include <Xm/VirtKeys.h>
#include <Xm/Xm.h>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <map>
#include <sstream>

namespace {

const std::map<std::string, KeySym> &VirtualKeys() {
  static const std::map<std::string, KeySym> keys = {
      {"osfActivate", osfXK_Activate},
      {"osfAddMode", osfXK_AddMode},
      {"osfBackSpace", osfXK_BackSpace},
      {"osfBackTab", osfXK_BackTab},
      {"osfBeginData", osfXK_BeginData},
      {"osfBeginLine", osfXK_BeginLine},
      {"osfCancel", osfXK_Cancel},
      {"osfClear", osfXK_Clear},
      {"osfCopy", osfXK_Copy},
      {"osfCut", osfXK_Cut},
      {"osfDelete", osfXK_Delete},
      {"osfDeselectAll", osfXK_DeselectAll},
      {"osfDown", osfXK_Down},
      {"osfEndData", osfXK_EndData},
      {"osfEndLine", osfXK_EndLine},
      {"osfEscape", osfXK_Escape},
      {"osfExtend", osfXK_Extend},
      {"osfHelp", osfXK_Help},
      {"osfInsert", osfXK_Insert},
      {"osfLeft", osfXK_Left},
      {"osfMenu", osfXK_Menu},
      {"osfMenuBar", osfXK_MenuBar},
      {"osfNextField", osfXK_NextField},
      {"osfNextMenu", osfXK_NextMenu},
      {"osfPageDown", osfXK_PageDown},
      {"osfPageLeft", osfXK_PageLeft},
      {"osfPageRight", osfXK_PageRight},
      {"osfPageUp", osfXK_PageUp},
      {"osfPaste", osfXK_Paste},
      {"osfPrevField", osfXK_PrevField},
      {"osfPrevMenu", osfXK_PrevMenu},
      {"osfPrimaryPaste", osfXK_PrimaryPaste},
      {"osfQuickPaste", osfXK_QuickPaste},
      {"osfReselect", osfXK_Reselect},
      {"osfRestore", osfXK_Restore},
      {"osfRight", osfXK_Right},
      {"osfSelect", osfXK_Select},
      {"osfSelectAll", osfXK_SelectAll},
      {"osfSwitchDirection", osfXK_SwitchDirection},
      {"osfUndo", osfXK_Undo},
      {"osfUp", osfXK_Up},
  };
  return keys;
}

std::string Trim(const std::string &text) {
  const size_t from = text.find_first_not_of(" \t");
  const size_t to = text.find_last_not_of(" \t");
  return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

class Keys : public QuarnApp {
protected:
  // The bindings that Motif installed for this display, as it left them on the root window.
  std::string Bindings() {
    for (const char *name : {"_MOTIF_BINDINGS", "_MOTIF_DEFAULT_BINDINGS"}) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char *value = nullptr;
      if (XGetWindowProperty(display(), DefaultRootWindow(display()),
                             XInternAtom(display(), name, False), 0, 1 << 20, False, XA_STRING,
                             &type, &format, &count, &after, &value) == Success &&
          value) {
        std::string text(reinterpret_cast<char *>(value), count);
        XFree(value);
        return text;
      }
    }
    return "";
  }

  void Focus(Widget w) {
    XSetInputFocus(display(), XtWindow(toplevel_), RevertToPointerRoot, CurrentTime);
    Pump();
    ASSERT_TRUE(XmProcessTraversal(w, XmTRAVERSE_CURRENT));
    Pump();
  }
  // A real key press and release, with modifier keys held around it.
  void Press(const char *key, std::vector<const char *> modifiers = {}) {
    for (const char *modifier : modifiers)
      XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), XStringToKeysym(modifier)), True,
                        CurrentTime);
    const KeyCode code = XKeysymToKeycode(display(), XStringToKeysym(key));
    ASSERT_NE(code, 0) << key;
    XTestFakeKeyEvent(display(), code, True, CurrentTime);
    XTestFakeKeyEvent(display(), code, False, CurrentTime);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
      XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), XStringToKeysym(*m)), False,
                        CurrentTime);
    XSync(display(), False);
    Pump();
  }
  Widget Named(const char *name) { return XtNameToWidget(XtParent(data_.textf), name); }
  std::string FocusName() {
    // A scale takes the focus in its scroll bar.
    Widget focus = XmGetFocusWidget(toplevel_);
    if (focus && XmIsScale(XtParent(focus)))
      focus = XtParent(focus);
    return focus ? XtName(focus) : "(none)";
  }
  int Value(const char *scale) {
    int value = 0;
    XmScaleGetValue(Named(scale), &value);
    return value;
  }
  std::string Text() {
    char *text = XmTextFieldGetString(data_.textf);
    std::string copy = text ? text : "";
    XtFree(text);
    return copy;
  }
};

// Each key of every binding, alone or with Shift or Ctrl, translates to its virtual key; keys
// with other modifiers, and keysyms that the keyboard lacks, are only listed.
TEST_F(Keys, EveryBoundKeyTranslatesToItsVirtualKey) {
  Start();
  const std::string bindings = Bindings();
  ASSERT_FALSE(bindings.empty());
  std::istringstream lines(bindings);
  int checked = 0;
  std::string skipped;
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    const std::string name = Trim(line.substr(0, colon));
    const auto virtual_key = VirtualKeys().find(name);
    ASSERT_NE(virtual_key, VirtualKeys().end()) << "unknown virtual key " << name;
    std::istringstream keys(line.substr(colon + 1));
    for (std::string key; std::getline(keys, key, ',');) {
      key = Trim(key);
      const size_t at = key.find("<Key>");
      ASSERT_NE(at, std::string::npos) << line;
      std::istringstream words(key.substr(0, at));
      Modifiers modifiers = 0;
      bool plain = true;
      for (std::string word; words >> word;) {
        if (word == "Shift")
          modifiers |= ShiftMask;
        else if (word == "Ctrl")
          modifiers |= ControlMask;
        else
          plain = false;
      }
      const std::string keysym_name = Trim(key.substr(at + 5));
      const KeyCode code = XKeysymToKeycode(display(), XStringToKeysym(keysym_name.c_str()));
      if (!plain || code == 0) {
        skipped += " " + key;
        continue;
      }
      Modifiers left = 0;
      KeySym translated = NoSymbol;
      XmTranslateKey(display(), code, modifiers, &left, &translated);
      EXPECT_EQ(translated, virtual_key->second) << key << " should be " << name;
      ++checked;
    }
  }
  EXPECT_GE(checked, 30) << "bindings:\n" << bindings;
  std::cout << checked << " keys checked; not checked:" << skipped << "\n";
}

TEST_F(Keys, ScalesMoveByKey) {
  Start();
  Focus(Named("scale_w"));
  // Motif's scales: a step of 1 by arrow, (maximum - minimum) / 10 with Ctrl, the ends by
  // Home and End.
  const int page = (16000 - 100) / 10;
  struct Case {
    const char *key;
    std::vector<const char *> modifiers;
    int expected;
  } cases[] = {
      {"Right", {}, 1001},
      {"Left", {}, 1000},
      {"KP_Right", {}, 1001},
      {"KP_Left", {}, 1000},
      {"Right", {"Control_L"}, 1000 + page},
      {"Left", {"Control_L"}, 1000},
      {"End", {}, 16000},
      {"Home", {}, 100},
      {"KP_End", {}, 16000},
      {"KP_Home", {}, 100},
  };
  for (const Case &c : cases) {
    Press(c.key, c.modifiers);
    EXPECT_EQ(Value("scale_w"), c.expected) << c.key;
  }
  EXPECT_EQ(data_.width, 100); // the work area followed
  // Page Up and Page Down page vertical scales only: these stay (and no other binding of the
  // keys moves them). Their translation is checked with every other key above.
  for (const char *key : {"Page_Up", "Page_Down", "KP_Page_Up", "KP_Page_Down"}) {
    Press(key);
    EXPECT_EQ(Value("scale_w"), 100) << key;
  }
}

TEST_F(Keys, TabTraversesAndF10OpensTheMenuBarUntilEscape) {
  Start();
  Focus(Named("scale_w"));
  Press("Tab");
  EXPECT_EQ(FocusName(), "scale_h");
  Press("Tab");
  EXPECT_EQ(FocusName(), "textf");
  Press("Tab", {"Shift_L"});
  EXPECT_EQ(FocusName(), "scale_h");

  Press("F10");
  Widget menu_bar = XtNameToWidget(toplevel_, "main_window.menu_bar");
  Widget focus = XmGetFocusWidget(toplevel_);
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(XtParent(focus), menu_bar) << XtName(focus);
  Press("Escape");
  EXPECT_EQ(FocusName(), "scale_h");
}

// Tab on from the text field of an empty map reaches the work area itself, which never fits the
// view: the view stays where the user left it, and is not scrolled to the work area's corner.
TEST_F(Keys, TabIntoTheWorkAreaLeavesTheView) {
  Start();
  Widget main_window = XtNameToWidget(toplevel_, "main_window");
  Widget bars[2] = {nullptr, nullptr};
  XtVaGetValues(main_window, XmNhorizontalScrollBar, &bars[0], XmNverticalScrollBar, &bars[1],
                nullptr);
  for (Widget bar : bars) {
    ASSERT_NE(bar, nullptr);
    int slider = 0, increment = 0, page = 0, value = 0;
    XmScrollBarGetValues(bar, &value, &slider, &increment, &page);
    XmScrollBarSetValues(bar, 300, slider, increment, page, True);
  }
  Pump();
  Position x = 0, y = 0;
  XtVaGetValues(data_.work_area, XmNx, &x, XmNy, &y, nullptr);
  ASSERT_EQ(x, -300);
  ASSERT_EQ(y, -300);

  Focus(data_.textf);
  Press("Tab");
  ASSERT_EQ(FocusName(), "work_area");
  XtVaGetValues(data_.work_area, XmNx, &x, XmNy, &y, nullptr);
  EXPECT_EQ(x, -300);
  EXPECT_EQ(y, -300);
}

TEST_F(Keys, TextFieldEditsByKey) {
  Start();
  Focus(data_.textf);
  struct Case {
    const char *key;
    std::vector<const char *> modifiers;
    const char *expected;
  } cases[] = {
      {"a", {}, "a"},           {"b", {}, "ab"},       {"c", {}, "abc"},
      {"d", {}, "abcd"},        {"Left", {}, "abcd"},  {"Left", {}, "abcd"},
      {"BackSpace", {}, "acd"}, {"Home", {}, "acd"},   {"Delete", {}, "cd"},
      {"End", {}, "cd"},        {"e", {}, "cde"},      {"KP_Left", {}, "cde"},
      {"BackSpace", {}, "ce"},  {"KP_Home", {}, "ce"}, {"KP_Delete", {}, "e"},
      {"a", {"Shift_L"}, "Ae"}, {"Right", {}, "Ae"},   {"KP_End", {}, "Ae"},
      {"BackSpace", {}, "A"},
  };
  for (const Case &c : cases) {
    Press(c.key, c.modifiers);
    EXPECT_EQ(Text(), c.expected) << "after " << c.key;
  }
}

} // namespace
