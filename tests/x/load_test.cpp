// Loading at start-up: towns of one name each at its own place, and the warning when part of
// the map is left out.
#include "app_fixture.h"

#include "drawing/towns.h"
#include "persistence/load.h"
#include "persistence/save.h"
#include "persistence/town_databases.h"

#include <Xm/MessageB.h>

#include <string>
#include <vector>

namespace {

using Placed = std::vector<std::pair<std::string, std::pair<int, int>>>;

class Loading : public QuarnApp {
protected:
  // Where each town stands, in the work area's order.
  Placed Towns() {
    Placed towns;
    for (const Widget town : WorkAreaChildren(data_.work_area)) {
      Position x = 0, y = 0;
      XtVaGetValues(town, XmNx, &x, XmNy, &y, nullptr);
      towns.push_back({XtName(town), {x, y}});
    }
    return towns;
  }

  // The text that the warning shows, its lines joined by newlines, or "" while it is not up.
  std::string WarningShown() {
    if (!load_warning || !XtIsManaged(load_warning))
      return "";
    XmString message = nullptr;
    XtVaGetValues(load_warning, XmNmessageString, &message, nullptr);
    std::string shown;
    XmStringContext context = nullptr;
    XmStringInitContext(&context, message);
    char *text = nullptr;
    XmStringCharSet charset = nullptr;
    XmStringDirection direction;
    Boolean separator = False;
    while (XmStringGetNextSegment(context, &text, &charset, &direction, &separator)) {
      shown += text;
      if (separator)
        shown += '\n';
      XtFree(text);
      XtFree(charset);
    }
    XmStringFreeContext(context);
    XmStringFree(message);
    return shown;
  }
};

// As a save writes three towns named Mill and one Alder: the shared name's position lines are
// the last Mill's, and the places line puts each back where it was. Alder's own lines, edited
// by hand to 5 and 6, win over its place.
constexpr char kMills[] = "quarn.lines: \n"
                          "quarn.towns: Mill, Alder, Mill, Mill\n"
                          "quarn*Mill.x: 100\nquarn*Mill.y: 100\n"
                          "quarn*Alder.x: 5\nquarn*Alder.y: 6\n"
                          "quarn*Mill.x: 400\nquarn*Mill.y: 150\n"
                          "quarn*Mill.x: 250\nquarn*Mill.y: 300\n"
                          "quarn.places: 100_100, 30_40, 400_150, 250_300\n";

TEST_F(Loading, TownsOfOneNameComeBackEachAtItsOwnPlace) {
  xdefaults_ = kMills;
  Start();
  EXPECT_EQ(
      Towns(),
      (Placed{
          {"Mill", {100, 100}}, {"Alder", {5, 6}}, {"Mill", {400, 150}}, {"Mill", {250, 300}}}));
  // Saved again as it stands, with the places line that the Mills need.
  const std::string text = MapText(data_);
  EXPECT_EQ(text.substr(text.find("quarn.places: ")),
            "quarn.places: 100_100, 5_6, 400_150, 250_300\n");
  EXPECT_EQ(WarningShown(), "");
}

// A places line that does not give one place for each town is left aside: a hand edit of the
// towns line alone. A town of a name of its own without position lines takes its place.
TEST_F(Loading, PlacesThatDoNotMatchTheTownsAreLeftAside) {
  Start({"-xrm", "quarn.towns: Mill, Mill, Fir.Glen", "-xrm", "quarn*Mill.x: 9", "-xrm",
         "quarn*Mill.y: 8", "-xrm", "quarn.places: 1_2, 3_4"});
  EXPECT_EQ(Towns(), (Placed{{"Mill", {9, 8}}, {"Mill", {9, 8}}, {"Fir.Glen", {0, 0}}}));
}

TEST_F(Loading, PlaceOfANameWithoutPositionLines) {
  Start({"-xrm", "quarn.towns: Fir.Glen, Alder", "-xrm", "quarn*Alder.x: 9", "-xrm",
         "quarn.places: 70_80, 1_2"});
  // Alder's own x wins; it has no y of its own, so that comes from its place.
  EXPECT_EQ(Towns(), (Placed{{"Fir.Glen", {70, 80}}, {"Alder", {9, 2}}}));
}

std::string Units(int from, int to) {
  std::string value;
  for (int i = from; i < to; ++i)
    value += (i > from ? ". " : "") + std::to_string(i) + "_" + std::to_string(i) + ", 1_1";
  return value;
}

// Up once the main window is, with every kind of loss counted; the map as far as it fits.
TEST_F(Loading, AMapLoadedInPartSaysWhatWasLeftOut) {
  std::string points;
  for (int i = 0; i < 103; ++i)
    points += ", " + std::to_string(i) + "_5";
  const std::string long_name(100001, 'n');
  xdefaults_ = "quarn.lines: " + Units(0, 99) + ". 7_7" + points + ". " + Units(0, 3) +
               "\nquarn.towns: Alder, " + long_name + ", Brook, " + long_name + "\n";
  Start();
  EXPECT_EQ(data_.num_units, 100u);
  EXPECT_EQ(WarningShown(), "Part of the map could not be loaded:\n"
                            "3 polylines past the 100 that a map holds, with 6 points\n"
                            "4 points past the 100 that a polyline holds\n"
                            "2 towns with a name longer than 100000 bytes\n"
                            "A save now writes the map without it.");
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display(), XtWindow(XtParent(load_warning)), &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(WorkAreaChildren(data_.work_area).size(), 2u);
}

TEST_F(Loading, AMapLoadedWholeShowsNoWarning) {
  xdefaults_ = "quarn.lines: " + Units(0, 100) + "\nquarn.towns: Alder, Brook\n";
  Start();
  EXPECT_EQ(data_.num_units, 100u);
  EXPECT_EQ(load_warning, nullptr);
}

// A map of more towns than one database takes: the towns are created a batch at a time, and
// each must stand as the whole database says. Mill's one pair of entries serves a town in the
// first batch and one in the third; the entries of a town named as the towns' class concern
// every town without its own, such as Lone in the last batch; and entries of other shapes stay
// for the town that they concern.
TEST_F(Loading, ALargeMapIsCreatedAsTheWholeDatabaseHasIt) {
  const std::size_t n = 3 * kTownsABatch + 5;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i)
    names.push_back("T" + std::to_string(i));
  names[0] = "XmPushButton";
  names[1] = names[2 * kTownsABatch + 1] = "Mill";
  names[n - 1] = "Lone";
  std::string resources = "quarn.towns: ";
  for (std::size_t i = 0; i < n; ++i)
    resources += (i > 0 ? ", " : "") + names[i];
  resources += "\nquarn*XmPushButton.x: 7\nquarn*XmPushButton.y: 8\n"
               "quarn*Mill.x: 300\nquarn*Mill.y: 301\n";
  const auto own = [](std::size_t i) { return std::pair<int, int>(int(i % 500), int(i / 500)); };
  // A late town has no y entry of the usual shape, but one of its path, and another entry.
  const std::size_t late = 2 * kTownsABatch + 7;
  for (std::size_t i = 2; i < n - 1; ++i) {
    if (names[i] == "Mill")
      continue;
    resources += "quarn*" + names[i] + ".x: " + std::to_string(own(i).first) + "\n";
    if (i != late)
      resources += "quarn*" + names[i] + ".y: " + std::to_string(own(i).second) + "\n";
  }
  resources +=
      "quarn*work_area." + names[late] + ".y: 33\nquarn*" + names[late] + ".marginWidth: 9\n";
  xdefaults_ = resources;
  Start();

  const std::vector<Widget> towns = WorkAreaChildren(data_.work_area);
  ASSERT_EQ(towns.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    std::pair<int, int> expected = own(i);
    if (names[i] == "XmPushButton" || names[i] == "Lone")
      expected = {7, 8};
    else if (names[i] == "Mill")
      expected = {300, 301};
    else if (i == late)
      expected.second = 33;
    const XPoint at = TownPosition(towns[i]);
    ASSERT_EQ((std::pair<int, int>(at.x, at.y)), expected) << names[i] << ", town " << i;
  }
  Dimension margin = 0;
  XtVaGetValues(towns[late], XmNmarginWidth, &margin, nullptr);
  EXPECT_EQ(margin, 9);

  // After the load the display's database is the whole one again, with the first batch's entries.
  char *type = nullptr;
  XrmValue value{};
  ASSERT_TRUE(
      XrmGetResource(XrmGetDatabase(display()), "quarn.x.T2.x", "Quarn.X.X.X", &type, &value));
  EXPECT_STREQ(value.addr, "2");
}

} // namespace
