// Rebuilding the map from the application resources at start-up.
#include "persistence/load.h"

#include "drawing/model/town_limits.h"
#include "drawing/towns.h"
#include "persistence/model/map_text.h"
#include "persistence/town_databases.h"

#include <X11/IntrinsicP.h>
// After IntrinsicP.h, which it needs.
#include <X11/CompositeP.h>
#include <Xm/MessageB.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

Widget load_warning = nullptr;

namespace {

// A town's own x and y entries in the resource database, null where it has none.
struct OwnEntries {
  String x, y;
};

XtResource own_entries[] = {
    {const_cast<char *>(XmNx), const_cast<char *>(XmCPosition), XtRString, sizeof(String),
     offsetof(OwnEntries, x), XtRImmediate, nullptr},
    {const_cast<char *>(XmNy), const_cast<char *>(XmCPosition), XtRString, sizeof(String),
     offsetof(OwnEntries, y), XtRImmediate, nullptr},
};

// A town whose name no other town bears keeps any x or y entry of its own, which a hand edit
// may have changed; every other coordinate comes from the places value. The entries of a name
// that several towns share are the last one's, so they decide nothing.
void PlaceTown(Widget town, XPoint place, bool unique) {
  OwnEntries own{};
  if (unique)
    XtGetApplicationResources(town, &own, own_entries, XtNumber(own_entries), nullptr, 0);
  // XtSetArg names its first argument twice, so the count moves on its own line.
  Arg args[2];
  Cardinal n = 0;
  if (!own.x) {
    XtSetArg(args[n], XmNx, place.x);
    ++n;
  }
  if (!own.y) {
    XtSetArg(args[n], XmNy, place.y);
    ++n;
  }
  if (n > 0)
    XtSetValues(town, args, n);
}

std::string Count(std::size_t n, const char *one, const char *many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

void ShowWarningCB(Widget shell, XtPointer, XEvent *event, Boolean *) {
  if (event->type != MapNotify)
    return;
  XtRemoveEventHandler(shell, StructureNotifyMask, False, ShowWarningCB, nullptr);
  XtManageChild(load_warning);
}

// Made now, under the application's shell, and shown once the main window is mapped, so that
// it stands over the map that it tells of.
void WarnOfLeftOut(Widget work_area, const std::string &text) {
  Widget shell = work_area;
  while (XtParent(shell))
    shell = XtParent(shell);
  XmString title = XmStringCreateLocalized(const_cast<char *>("Map loaded in part"));
  // One line of the dialog for each line of the text.
  XmString message = XmStringCreateLtoR(const_cast<char *>(text.c_str()), XmSTRING_DEFAULT_CHARSET);
  Arg args[2];
  XtSetArg(args[0], XmNdialogTitle, title);
  XtSetArg(args[1], XmNmessageString, message);
  load_warning = XmCreateWarningDialog(shell, const_cast<char *>("load_warning"), args, 2);
  XmStringFree(title);
  XmStringFree(message);
  XtUnmanageChild(XmMessageBoxGetChild(load_warning, XmDIALOG_CANCEL_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(load_warning, XmDIALOG_HELP_BUTTON));
  XtAddEventHandler(shell, StructureNotifyMask, False, ShowWarningCB, nullptr);
}

} // namespace

std::string LeftOutText(const MapLeftOut &left_out) {
  std::string lines;
  // Appended piece by piece: GCC 12 misreads the temporaries of a chain of + at -O2.
  const auto line = [&lines](std::initializer_list<std::string> pieces) {
    lines += '\n';
    for (const std::string &piece : pieces)
      lines += piece;
  };
  if (left_out.polylines > 0)
    line({Count(left_out.polylines, "polyline", "polylines"), " past the ",
          std::to_string(MAX_UNITS), " that a map holds, with ",
          Count(left_out.polyline_points, "point", "points")});
  if (left_out.points > 0)
    line({Count(left_out.points, "point", "points"), " past the ", std::to_string(MAX_POINTS),
          " that a polyline holds"});
  if (left_out.towns > 0)
    line({Count(left_out.towns, "town", "towns"), " past the ", std::to_string(kMaxTowns),
          " that a map holds"});
  if (left_out.long_names > 0)
    line({Count(left_out.long_names, "town", "towns"), " with a name longer than ",
          std::to_string(kMaxTownName), " bytes"});
  if (lines.empty())
    return "";
  return "Part of the map could not be loaded:" + lines + "\nA save now writes the map without it.";
}

void LoadMap(DrawData *data, const AppData *app_data) {
  const LinesDropped dropped = ReadLines(app_data->lines, *data);
  const std::vector<std::string> names = ReadTowns(app_data->towns);
  // Without places, the towns stand as their own entries say.
  const std::optional<std::vector<XPoint>> places =
      ReadPlaces(app_data->places ? app_data->places : "", names.size());
  std::unordered_map<std::string_view, std::size_t> uses;
  if (places)
    for (const std::string &name : names)
      ++uses[name];

  const std::vector<std::string> kept = TownsThatFit(names);
  const std::unique_ptr<TownEntries> entries = SplitTownEntries(data->work_area, kept, names);
  std::optional<BatchDatabase> batch;
  // kept holds the names in order, less those too long, up to the limit.
  for (std::size_t i = 0, k = 0; i < names.size() && k < kept.size(); ++i) {
    if (names[i] != kept[k])
      continue;
    if (entries && k % kTownsABatch == 0) {
      batch.reset(); // the last batch's database goes before the next is made
      batch.emplace(XtDisplay(data->work_area), *entries, k,
                    std::min(kTownsABatch, kept.size() - k));
    }
    // No creation arguments: each town takes its x and y from the resource database under its
    // name.
    const Widget town = AddTown(data, kept[k++].c_str(), nullptr, 0);
    if (places)
      PlaceTown(town, (*places)[i], uses[names[i]] == 1);
  }
  batch.reset();

  MapLeftOut left_out{dropped.polylines, dropped.polyline_points, dropped.points, 0, 0};
  left_out.long_names = static_cast<std::size_t>(std::count_if(
      names.begin(), names.end(), [](const std::string &n) { return n.size() > kMaxTownName; }));
  left_out.towns = names.size() - left_out.long_names - kept.size();
  if (const std::string text = LeftOutText(left_out); !text.empty())
    WarnOfLeftOut(data->work_area, text);
}

void RealizeWithTownsInOrder(Widget toplevel, Widget work_area) {
  // The toolkit creates the windows of a widget's children last child first, each on top of
  // those before it, which would stack the first town loaded on top. Realised with the list
  // turned round, the towns get their windows in the order loaded, stacked as if placed one after
  // the other, without a restack of each; the list goes back to that order, which the save keeps.
  auto &children = reinterpret_cast<CompositeWidget>(work_area)->composite;
  std::reverse(children.children, children.children + children.num_children);
  XtRealizeWidget(toplevel);
  std::reverse(children.children, children.children + children.num_children);
}
