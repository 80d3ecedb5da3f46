// The widget tree as a user and a resource file meet it: names, order, sizes, reachability.
#include "app_fixture.h"

#include "shell/help.h"

#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>

#include <X11/keysym.h>

namespace {

// XmNchildren yields the parent's own array, which must not be freed, so the names are copied out.
// They come in the order of that array, so a comparison with a literal list checks order as well
// as names, and a widget without children gives an empty vector.
std::vector<std::string> ChildNames(Widget w) {
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  std::vector<std::string> names;
  for (Cardinal i = 0; i < n; ++i)
    names.emplace_back(XtName(children[i]));
  return names;
}

// A cascade button refers to its pane through a resource and is not its parent, so a search by
// name from the cascade would not find the pane.
Widget Submenu(Widget cascade) {
  Widget pane = nullptr;
  XtVaGetValues(cascade, XmNsubMenuId, &pane, nullptr);
  return pane;
}

// Asks the server instead of reading the toolkit's records, so the widget must be realized: before
// that there is no window to ask about.
XWindowAttributes Attributes(Display *display, Window window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  return attributes;
}

// Records which event types reach the work area's input callback.
void RecordInput(Widget, XtPointer client_data, XtPointer call_data) {
  // Motif's callback structures share their first members, reason and event, so the cast to the
  // generic one is enough to reach the event's type.
  static_cast<std::vector<int> *>(client_data)
      ->push_back(static_cast<XmAnyCallbackStruct *>(call_data)->event->type);
}

class MainWindow : public QuarnApp {};

TEST_F(MainWindow, TreeCarriesItsNamesAndInitialValues) {
  Start();
  Widget main_window = XtNameToWidget(toplevel_, "main_window");
  ASSERT_NE(main_window, nullptr);
  Widget menu_bar = XtNameToWidget(main_window, "menu_bar");
  ASSERT_NE(menu_bar, nullptr);
  EXPECT_EQ(ChildNames(menu_bar), (std::vector<std::string>{"File", "Help"}));

  Widget file = XtNameToWidget(menu_bar, "File"), help = XtNameToWidget(menu_bar, "Help");
  EXPECT_STREQ(XtName(Submenu(file)), "menu_pane");
  EXPECT_STREQ(XtName(Submenu(help)), "menu_pane");
  EXPECT_EQ(ChildNames(Submenu(file)), (std::vector<std::string>{"Save...", "Quit"}));
  EXPECT_EQ(ChildNames(Submenu(help)), (std::vector<std::string>{"Help"}));
  Widget help_widget = nullptr;
  XtVaGetValues(menu_bar, XmNmenuHelpWidget, &help_widget, nullptr);
  EXPECT_EQ(help_widget, help);

  // The help cascade stands at the right end of the bar.
  Position file_x = 0, help_x = 0;
  Dimension help_width = 0, bar_width = 0;
  XtVaGetValues(file, XmNx, &file_x, nullptr);
  XtVaGetValues(help, XmNx, &help_x, XmNwidth, &help_width, nullptr);
  XtVaGetValues(menu_bar, XmNwidth, &bar_width, nullptr);
  EXPECT_LT(file_x, help_x);
  EXPECT_GT(help_x + help_width, bar_width - 20);

  Widget comw = XtNameToWidget(main_window, "comw");
  ASSERT_NE(comw, nullptr);
  EXPECT_EQ(ChildNames(comw), (std::vector<std::string>{"scale_w", "scale_h", "textf"}));
  // The main window's own resources tell which child fills which region; the names alone would not
  // show that comw and the work area were put to use there.
  Widget command_window = nullptr, work_region = nullptr;
  XtVaGetValues(main_window, XmNcommandWindow, &command_window, XmNworkWindow, &work_region,
                nullptr);
  EXPECT_EQ(command_window, comw);
  EXPECT_EQ(work_region, data_.work_area);

  // Both scales have to start at the work area's own side, 1000, as checked further down;
  // otherwise a scale would show a size that the map does not have.
  for (const char *name : {"scale_w", "scale_h"}) {
    int minimum = 0, maximum = 0, value = 0;
    unsigned char orientation = 0;
    XtVaGetValues(XtNameToWidget(comw, name), XmNminimum, &minimum, XmNmaximum, &maximum, XmNvalue,
                  &value, XmNorientation, &orientation, nullptr);
    EXPECT_EQ(minimum, 100) << name;
    EXPECT_EQ(maximum, 16000) << name;
    EXPECT_EQ(value, 1000) << name;
    EXPECT_EQ(orientation, XmHORIZONTAL) << name;
  }

  EXPECT_STREQ(XtName(data_.work_area), "work_area");
  EXPECT_EQ(data_.textf, XtNameToWidget(comw, "textf"));
  EXPECT_EQ(data_.width, 1000);
  EXPECT_EQ(data_.height, 1000);
  EXPECT_EQ(Attributes(display(), work_window()).width, 1000);
  // With ForgetGravity the server discards the contents on a resize and exposes the whole window.
  // Any other gravity would keep old pixels, and lines would remain at their places from before
  // the zoom.
  EXPECT_EQ(Attributes(display(), work_window()).bit_gravity, ForgetGravity);
  EXPECT_EQ(data_.num_units, 0u);
  EXPECT_FALSE(data_.drawing);
  EXPECT_TRUE(ChildNames(data_.work_area).empty());
}

TEST_F(MainWindow, OpensAt600x500AndDialogsKeepTheirOwnSize) {
  Start();
  XWindowAttributes shell = Attributes(display(), XtWindow(toplevel_));
  EXPECT_EQ(shell.width, 600);
  EXPECT_EQ(shell.height, 500);

  Widget help_button = MenuEntry("Help", "Help");
  ASSERT_NE(help_button, nullptr);
  // Runs the entry's callbacks directly, without posting the menu; they get a null call_data.
  XtCallCallbacks(help_button, XmNactivateCallback, nullptr);
  Pump();
  ASSERT_NE(help_dialog, nullptr);
  // The size under test is that of the dialog's shell, which is the parent of help_dialog.
  XWindowAttributes dialog = Attributes(display(), XtWindow(XtParent(help_dialog)));
  // Fails only if both sides match, the sign that the main window's size has reached the dialog
  // too; one side may coincide by chance.
  EXPECT_FALSE(dialog.width == 600 && dialog.height == 500);
}

TEST_F(MainWindow, GeometryOptionWinsOverTheBuiltInSize) {
  Start({"-geometry", "420x330"});
  XWindowAttributes shell = Attributes(display(), XtWindow(toplevel_));
  EXPECT_EQ(shell.width, 420);
  EXPECT_EQ(shell.height, 330);
}

TEST_F(MainWindow, ClicksReachTheScalesAndTheTextField) {
  Start();
  Widget comw = XtParent(data_.textf);
  // A click in the trough right of the slider pages the value up, and the work area follows.
  for (const char *name : {"scale_w", "scale_h"}) {
    Widget scale = XtNameToWidget(comw, name);
    int before = 0, after = 0;
    XtVaGetValues(scale, XmNvalue, &before, nullptr);
    Widget bar = XtNameToWidget(scale, "Scrollbar");
    ASSERT_NE(bar, nullptr);
    int x, y;
    RootPosition(display(), XtWindow(bar), &x, &y);
    Dimension width = 0, height = 0;
    XtVaGetValues(bar, XmNwidth, &width, XmNheight, &height, nullptr);
    // At 1000 in a range of 100 to 16000 the slider stands about 900 / 15900, or 6 percent, along
    // its way, so a point 20 pixels from the right end is well clear of it.
    Click(display(), x + width - 20, y + height / 2);
    Pump();
    XtVaGetValues(scale, XmNvalue, &after, nullptr);
    EXPECT_GT(after, before) << name;
    Dimension side = 0;
    XtVaGetValues(data_.work_area, std::string(name) == "scale_w" ? XmNwidth : XmNheight, &side,
                  nullptr);
    EXPECT_EQ(side, after) << name;
  }
  // After both zooms the program's record of the size must agree with the window that the server
  // holds.
  EXPECT_EQ(data_.width, Attributes(display(), work_window()).width);
  EXPECT_EQ(data_.height, Attributes(display(), work_window()).height);

  int x, y;
  RootPosition(display(), XtWindow(data_.textf), &x, &y);
  // The clicks before this one went to the scales, so the field is clicked before anything is
  // typed.
  Click(display(), x + 10, y + 5);
  Pump();
  TypeText(display(), "Alder");
  Pump();
  char *text = XmTextFieldGetString(data_.textf);
  EXPECT_STREQ(text, "Alder");
  XtFree(text);
}

TEST_F(MainWindow, TranslationsDeliverKeysButtonsAndPlainMotion) {
  Start();
  std::vector<int> seen;
  XtAddCallback(data_.work_area, XmNinputCallback, RecordInput, &seen);
  // Keys go to the widget with the focus, which at the start is the text field; without this the
  // key loop below would record nothing.
  XmProcessTraversal(data_.work_area, XmTRAVERSE_CURRENT);
  MoveTo(300, 200);
  // Drops what the traversal and the pointer's arrival recorded, so that the next comparison sees
  // a single move.
  seen.clear();

  MoveTo(310, 210); // no button held
  EXPECT_EQ(seen, std::vector<int>{MotionNotify});
  for (unsigned button : {1u, 2u, 3u}) {
    seen.clear();
    PressButton(display(), button);
    Pump();
    MoveTo(320, 220); // with the button held
    ReleaseButton(display(), button);
    Pump();
    EXPECT_EQ(seen, (std::vector<int>{ButtonPress, MotionNotify, ButtonRelease}))
        << "button " << button;
    // Brings the pointer back so that the next turn's move to (320, 220) is a real one; from the
    // same point no MotionNotify would come.
    MoveTo(310, 210);
    // Not a polyline of nothing: the second press of each pair finishes the first's start.
  }
  // Return, space and Escape are keys that Motif's managers bind to actions of their own, so they
  // show that the work area's translations come first.
  for (const char *key : {"a", "Return", "space", "Escape"}) {
    seen.clear();
    PressKey(display(), key);
    Pump();
    EXPECT_EQ(seen, (std::vector<int>{KeyPress, KeyRelease})) << key;
  }
}

// The scale's scroll bar, where its slider runs, and the main window's scroll bars.
Widget ScaleBar(Widget toplevel, const char *name) {
  return XtNameToWidget(toplevel, (std::string("main_window.comw.") + name + ".Scrollbar").c_str());
}

// Here bar is the name of a main window resource, not of a widget. If there is no such scroll bar
// both readings are -1, and a check that the value grew fails.
int ViewValue(Widget toplevel, const char *bar) {
  Widget scroll_bar = nullptr;
  XtVaGetValues(XtNameToWidget(toplevel, "main_window"), bar, &scroll_bar, nullptr);
  int value = -1;
  if (scroll_bar)
    XtVaGetValues(scroll_bar, XmNvalue, &value, nullptr);
  return value;
}

// Keys and the wheel on the way to the map never rescale it: the keyboard starts in the text
// field, and the wheel over a scale scrolls the view as over the work area.
TEST_F(MainWindow, ScalesMoveOnlyWhenTheUserTakesThem) {
  // Coordinates such as 333 betray even a zoom that was undone: to 1500 and back to 1000,
  // truncation takes 333 to 499 and then to 332.
  Start({"-xrm", "quarn.lines: 333_333, 777_555"});
  MoveTo(200, 200);
  EXPECT_EQ(XmGetFocusWidget(toplevel_), data_.textf);
  // On a scale with the focus these keys would step, page or jump to an end of the range; here the
  // text field receives them.
  for (const char *key : {"Right", "Left", "Up", "Down", "Home", "End", "Prior", "Next"}) {
    PressKey(display(), key);
    Pump();
  }
  for (const char *name : {"scale_w", "scale_h"}) {
    Widget bar = ScaleBar(toplevel_, name);
    ASSERT_NE(bar, nullptr) << name;
    int x, y;
    RootPosition(display(), XtWindow(bar), &x, &y);
    Dimension width = 0, height = 0;
    XtVaGetValues(bar, XmNwidth, &width, XmNheight, &height, nullptr);
    // Down comes before up and right before left, because the view starts at its top left corner
    // and could not move the other way. The closing 5 checks that the view still scrolls down
    // after the rest.
    for (const unsigned button : {5u, 4u, 7u, 6u, 5u}) {
      const int down = ViewValue(toplevel_, XmNverticalScrollBar);
      const int across = ViewValue(toplevel_, XmNhorizontalScrollBar);
      Click(display(), x + width / 2, y + height / 2, button);
      Pump();
      if (button == 5) {
        EXPECT_GT(ViewValue(toplevel_, XmNverticalScrollBar), down) << name;
      } else if (button == 7) {
        EXPECT_GT(ViewValue(toplevel_, XmNhorizontalScrollBar), across) << name;
      }
    }
    // The scroll bar is a part of the scale, so its parent is the widget whose value counts.
    int value = 0;
    XtVaGetValues(XtParent(bar), XmNvalue, &value, nullptr);
    EXPECT_EQ(value, 1000) << name;
  }
  EXPECT_EQ(data_.width, 1000);
  EXPECT_EQ(data_.height, 1000);
  ASSERT_EQ(data_.num_units, 1u);
  EXPECT_EQ(data_.units[0].points[0].x, 333);
  EXPECT_EQ(data_.units[0].points[0].y, 333);
  EXPECT_EQ(data_.units[0].points[1].x, 777);
  EXPECT_FALSE(data_.changed);

  // Taken by the user, a scale answers its keys as before.
  Widget bar = ScaleBar(toplevel_, "scale_w");
  int x, y;
  RootPosition(display(), XtWindow(bar), &x, &y);
  Dimension width = 0, height = 0;
  XtVaGetValues(bar, XmNwidth, &width, XmNheight, &height, nullptr);
  Click(display(), x + width - 2, y + height / 2); // its outer edge: the focus, no step
  Pump();
  PressKey(display(), "Right");
  Pump();
  // One Right adds one, 1000 to 1001. The exact value also shows that the click before it did not
  // page the scale.
  EXPECT_EQ(data_.width, 1001);
}

} // namespace
