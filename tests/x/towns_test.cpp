// Town buttons on the real work area: placement, activation, removal, what a press on a town
// never does, the events a town selects and the stacking of loaded towns.
#include "app_fixture.h"

#include "drawing/model/unit_store.h"
#include "drawing/towns.h"

#include <X11/IntrinsicP.h>
#include <Xm/PushB.h>
#include <Xm/ToolTipT.h>
#include <Xm/TraitP.h>

#include <sstream>

// Xt's own printing of a translation table, one binding a line.
extern "C" String _XtPrintXlations(Widget, XtTranslations, Widget, Boolean);

namespace {

std::string Bindings(Widget w) {
  XtTranslations table = nullptr;
  XtVaGetValues(w, XmNtranslations, &table, nullptr);
  String text = _XtPrintXlations(w, table, nullptr, True);
  std::string copy = text ? text : "";
  XtFree(text);
  return copy;
}

struct Town {
  std::string name;
  Position x, y;
};

std::string ToolTip(Widget w) {
  XmString tip = nullptr;
  XtVaGetValues(w, XmNtoolTipString, &tip, nullptr);
  char *text = nullptr;
  if (tip)
    XmStringGetLtoR(tip, const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &text);
  std::string copy = text ? text : "";
  XtFree(text);
  return copy;
}

std::vector<Town> Towns(Widget work_area) {
  std::vector<Town> towns;
  for (Widget w : WorkAreaChildren(work_area)) {
    Position x = 0, y = 0;
    XtVaGetValues(w, XmNx, &x, XmNy, &y, nullptr);
    towns.push_back({XtName(w), x, y});
  }
  return towns;
}

void CountInput(Widget, XtPointer client_data, XtPointer) { ++*static_cast<int *>(client_data); }

class TownButtons : public QuarnApp {};

TEST_F(TownButtons, PressPlacesATownAtThePointerWhateverTheResourcesSay) {
  // A loaded map's position entries must not move the towns that the user places.
  Start({"-xrm", "quarn*Alder.x: 5", "-xrm", "quarn*Alder.y: 7"});
  SetTownName("Alder");
  ClickAt(300, 200);
  ShiftClickAt(120, 80); // Shift does not delete with a name in the field
  ClickAt(40, 250, 2);   // any button
  ClickAt(400, 30, 3);
  SetTownName("  ");
  ClickAt(10, 10); // blanks are a name too

  const std::vector<Town> towns = Towns(data_.work_area);
  ASSERT_EQ(towns.size(), 5u);
  const Town expected[] = {{"Alder", 300, 200},
                           {"Alder", 120, 80},
                           {"Alder", 40, 250},
                           {"Alder", 400, 30},
                           {"  ", 10, 10}};
  for (size_t i = 0; i < towns.size(); ++i) {
    EXPECT_EQ(towns[i].name, expected[i].name) << i;
    EXPECT_EQ(towns[i].x, expected[i].x) << i;
    EXPECT_EQ(towns[i].y, expected[i].y) << i;
  }
  // The label is the name, and the button's window is where the user clicked.
  XmString label = nullptr;
  XtVaGetValues(WorkAreaChildren(data_.work_area)[0], XmNlabelString, &label, nullptr);
  char *text = nullptr;
  XmStringGetLtoR(label, const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &text);
  EXPECT_STREQ(text, "Alder");
  XtFree(text);
  XmStringFree(label);
  EXPECT_EQ(data_.num_units, 0u);
  EXPECT_FALSE(data_.drawing);
  EXPECT_EQ(data_.width, 1000); // towns never resize the work area
}

TEST_F(TownButtons, PressOnATownActivatesItAndNeverReachesTheWorkArea) {
  Start();
  SetTownName("North");
  ClickAt(200, 150);
  ASSERT_EQ(WorkAreaChildren(data_.work_area).size(), 1u);
  int presses = 0;
  XtAddCallback(data_.work_area, XmNinputCallback, CountInput, &presses);
  SetTownName("");

  testing::internal::CaptureStdout();
  ClickAt(205, 155);
  ClickAt(206, 156);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Activate North\nActivate North\n");
  EXPECT_EQ(presses, 0);
  EXPECT_FALSE(data_.drawing);
  EXPECT_EQ(WorkAreaChildren(data_.work_area).size(), 1u);

  // A keyboard activation prints even with Shift held; only a Shift-click removes.
  Widget north = WorkAreaChildren(data_.work_area)[0];
  XEvent key{};
  key.type = KeyPress;
  key.xkey.state = ShiftMask;
  XmPushButtonCallbackStruct cbs{};
  cbs.reason = XmCR_ACTIVATE;
  cbs.event = &key;
  testing::internal::CaptureStdout();
  XtCallCallbacks(north, XmNactivateCallback, &cbs);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Activate North\n");

  testing::internal::CaptureStdout();
  ShiftClickAt(205, 155);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(WorkAreaChildren(data_.work_area).empty());
  EXPECT_EQ(presses, 0);
}

// The zoom and the save read a town's place through TownPosition: what XtGetValues gives, in the
// town's unit type, which Motif converts from the pixels of the record.
TEST_F(TownButtons, ATownsPlaceIsWhatXtGetValuesGivesInItsUnitType) {
  Start({"-xrm", "quarn.towns: Pixels, Hundredths", "-xrm", "quarn*Pixels.x: 30", "-xrm",
         "quarn*Pixels.y: 40", "-xrm", "quarn*Hundredths.unitType: 100th_millimeters", "-xrm",
         "quarn*Hundredths.x: 5000", "-xrm", "quarn*Hundredths.y: 7000"});
  const std::vector<Widget> towns = WorkAreaChildren(data_.work_area);
  ASSERT_EQ(towns.size(), 2u);
  for (Widget town : towns) {
    Position x = 0, y = 0;
    XtVaGetValues(town, XmNx, &x, XmNy, &y, nullptr);
    const XPoint place = TownPosition(town);
    EXPECT_EQ(place.x, x) << XtName(town);
    EXPECT_EQ(place.y, y) << XtName(town);
  }
  EXPECT_EQ(TownPosition(towns[0]).x, 30);
  // Else the second case would not tell the record from the converted value.
  EXPECT_NE(towns[1]->core.x, 5000) << "the unit type was not taken";
}

TEST_F(TownButtons, TownPressLeavesThePolylineInProgress) {
  Start();
  ClickAt(50, 50);
  ClickAt(150, 50);
  SetTownName("Brook");
  ClickAt(300, 120);
  ClickAt(152, 52); // near the anchor, but with a name in the field: another town
  EXPECT_TRUE(data_.drawing);
  EXPECT_EQ(UnderConstruction(data_).num_points, 2u);
  EXPECT_EQ(WorkAreaChildren(data_.work_area).size(), 2u);

  // The band still follows the pointer, and the polyline finishes once the field is empty.
  MoveTo(150, 200);
  EXPECT_EQ(data_.pointer.y, 200);
  SetTownName("");
  ClickAt(151, 49);
  EXPECT_FALSE(data_.drawing);
  EXPECT_EQ(data_.num_units, 1u);
}

TEST_F(TownButtons, TraversalScrollsAHiddenTownIntoView) {
  Start();
  PlaceTown(&data_, "Far", 900, 900);
  Pump();
  Widget far = WorkAreaChildren(data_.work_area)[0];
  ASSERT_TRUE(XmProcessTraversal(far, XmTRAVERSE_CURRENT));
  Pump();
  // The work area has moved under its clip window until the town shows with its margins.
  Widget clip = XtParent(data_.work_area);
  Position work_x = 0, work_y = 0;
  Dimension clip_width = 0, clip_height = 0, town_width = 0, town_height = 0;
  XtVaGetValues(data_.work_area, XmNx, &work_x, XmNy, &work_y, nullptr);
  XtVaGetValues(clip, XmNwidth, &clip_width, XmNheight, &clip_height, nullptr);
  XtVaGetValues(far, XmNwidth, &town_width, XmNheight, &town_height, nullptr);
  EXPECT_EQ(work_x + 900 + town_width + 20, clip_width);
  EXPECT_EQ(work_y + 900 + town_height + 20, clip_height);
}

// The wheel over a town scrolls the view as over the work area, with or without Shift, and never
// activates, removes or moves the town.
TEST_F(TownButtons, WheelOverATownScrollsTheView) {
  Start();
  PlaceTown(&data_, "Alder", 100, 100);
  Pump();
  Widget alder = WorkAreaChildren(data_.work_area).at(0);
  Widget main_window = XtNameToWidget(toplevel_, "main_window");
  Widget down = nullptr, across = nullptr;
  XtVaGetValues(main_window, XmNverticalScrollBar, &down, XmNhorizontalScrollBar, &across, nullptr);
  ASSERT_TRUE(down && across);
  const auto value = [](Widget bar) {
    int v = 0;
    XtVaGetValues(bar, XmNvalue, &v, nullptr);
    return v;
  };
  testing::internal::CaptureStdout();
  struct Notch {
    unsigned button;
    bool shift;
    Widget bar;
    int step; // which way the bar moves
  };
  for (const Notch notch :
       {Notch{5, false, down, 1}, Notch{4, false, down, -1}, Notch{7, false, across, 1},
        Notch{6, false, across, -1}, Notch{5, true, across, 1}, Notch{4, true, across, -1}}) {
    int x, y;
    RootPosition(display(), XtWindow(alder), &x, &y);
    const int before = value(notch.bar);
    (notch.shift ? ShiftClick : Click)(display(), x + 5, y + 5, notch.button);
    Pump();
    EXPECT_EQ(value(notch.bar) - before > 0 ? 1 : -1, notch.step)
        << "button " << notch.button << (notch.shift ? " with Shift" : "");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(WorkAreaChildren(data_.work_area).size(), 1u);
  Position x = 0, y = 0;
  XtVaGetValues(alder, XmNx, &x, XmNy, &y, nullptr);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
  EXPECT_FALSE(data_.drawing);
}

// A name longer than the server can draw is refused, with a message; one as long as the limit
// makes a town.
TEST_F(TownButtons, ANameTooLongToDrawIsRefused) {
  Start();
  SetTownName(std::string(100001, 'N').c_str());
  testing::internal::CaptureStdout();
  ClickAt(100, 100);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "The town name is too long, 100000 bytes at most...\n");
  EXPECT_TRUE(WorkAreaChildren(data_.work_area).empty());
  EXPECT_FALSE(data_.changed);
  EXPECT_FALSE(data_.drawing);

  SetTownName(std::string(100000, 'M').c_str());
  ClickAt(100, 100);
  ASSERT_EQ(WorkAreaChildren(data_.work_area).size(), 1u);
  EXPECT_EQ(std::string(XtName(WorkAreaChildren(data_.work_area)[0])).size(), 100000u);
}

TEST_F(TownButtons, TownsSelectNoStructureEventsAndKeepEveryOtherBindingOfAPushButton) {
  Start(
      {"-xrm", "quarn.towns: Loaded", "-xrm", "quarn*Loaded.x: 10", "-xrm", "quarn*Loaded.y: 10"});
  PlaceTown(&data_, "Placed", 200, 100);
  Pump();
  // A push button as Motif makes it, never managed: its bindings but for the <Unmap> one.
  Widget stock = XmCreatePushButton(data_.work_area, const_cast<char *>("stock"), nullptr, 0);
  std::istringstream lines(Bindings(stock));
  std::string expected;
  bool unmap = false;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("<UnmapNotify>", 0) == 0)
      unmap = true;
    else
      expected += line + '\n';
  XtDestroyWidget(stock);
  ASSERT_TRUE(unmap) << "Motif's push buttons no longer bind <Unmap>";

  const std::vector<Widget> towns = WorkAreaChildren(data_.work_area);
  ASSERT_EQ(towns.size(), 2u);
  for (Widget town : towns) {
    std::string bindings = Bindings(town);
    if (!bindings.empty() && bindings.back() != '\n')
      bindings += '\n';
    EXPECT_EQ(bindings, expected) << XtName(town);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display(), XtWindow(town), &attributes));
    EXPECT_EQ(attributes.your_event_mask & (StructureNotifyMask | SubstructureNotifyMask), 0)
        << XtName(town);
    // What they use: the pointer's buttons, its entry for the highlight, keys, focus, exposure.
    const long used = ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask |
                      KeyPressMask | FocusChangeMask | ExposureMask;
    EXPECT_EQ(attributes.your_event_mask & used, used) << XtName(town);
  }
}

TEST_F(TownButtons, LoadedTownsStackInTheOrderLoadedUnderThoseThatThePlacesAdd) {
  Start({"-xrm", "quarn.towns: First, Second", "-xrm", "quarn*First.x: 10", "-xrm",
         "quarn*First.y: 10", "-xrm", "quarn*Second.x: 20", "-xrm", "quarn*Second.y: 15"});
  PlaceTown(&data_, "Third", 30, 20);
  Pump();
  std::vector<std::string> listed, stacked;
  for (Widget town : WorkAreaChildren(data_.work_area))
    listed.push_back(XtName(town));
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(display(), work_window(), &root, &parent, &children, &count));
  for (unsigned i = 0; i < count; ++i) // lowest first
    stacked.push_back(XtName(XtWindowToWidget(display(), children[i])));
  XFree(children);
  const std::vector<std::string> placed = {"First", "Second", "Third"};
  EXPECT_EQ(listed, placed); // the order the save writes
  EXPECT_EQ(stacked, placed);
}

// A town without a tooltip holds no tooltip record, which would be one more entry for each town
// in the table of every trait look-up; one from the resources keeps its own, and one given later
// is shown. The towns go as any do.
TEST_F(TownButtons, ATooltipFromTheResourcesOrGivenLaterIsKept) {
  Start({"-xrm", "quarn.towns: Ford, Mill", "-xrm", "quarn*Ford.toolTipString: River crossing"});
  PlaceTown(&data_, "Placed", 200, 100);
  Pump();
  const std::vector<Widget> towns = WorkAreaChildren(data_.work_area);
  ASSERT_EQ(towns.size(), 3u);
  EXPECT_EQ(ToolTip(towns[0]), "River crossing");
  for (Widget town : {towns[1], towns[2]}) {
    EXPECT_EQ(XmeTraitGet(town, XmQTtoolTip), nullptr) << XtName(town);
    EXPECT_EQ(ToolTip(town), "") << XtName(town);
  }
  XmString later = XmStringCreateLocalized(const_cast<char *>("Old mill"));
  XtVaSetValues(towns[1], XmNtoolTipString, later, nullptr);
  XmStringFree(later);
  EXPECT_EQ(ToolTip(towns[1]), "Old mill");
  for (Widget town : towns)
    XtDestroyWidget(town);
  Pump();
  EXPECT_TRUE(WorkAreaChildren(data_.work_area).empty());
}

} // namespace
