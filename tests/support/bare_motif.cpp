// A bare Motif program, the peer of quarn's start-up for the benchmark and a test: one main
// window of quarn's size under an application shell, nothing in it; what any Motif program of
// that size pays to start. Given a towns resource (run with -name quarn on quarn's map), it
// also creates those push buttons as quarn lays them out, in a scrolled work area, each taking
// its place from the resource database: the toolkit's own cost of the towns. With
// QUARN_BARE_NO_TOOLTIPS set, it drops each button's empty tooltip record as quarn does.
#include <Xm/DrawingA.h>
#include <Xm/MainW.h>
#include <Xm/PushB.h>
#include <Xm/ToolTipT.h>
#include <Xm/TraitP.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

String fallback_resources[] = {
    const_cast<char *>("Baseline.geometry:600x500"),
    nullptr,
};

struct Resources {
  String towns;
};

XtResource resources[] = {
    {const_cast<char *>("towns"), const_cast<char *>("Towns"), XtRString, sizeof(String),
     offsetof(Resources, towns), XtRString, const_cast<char *>("")},
};

void CreateTowns(Widget main_window, std::string_view towns) {
  Arg args[5];
  Cardinal n = 0;
  XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
  XtSetArg(args[n], XmNmarginWidth, 0), ++n;
  XtSetArg(args[n], XmNmarginHeight, 0), ++n;
  XtSetArg(args[n], XmNwidth, 1000), ++n;
  XtSetArg(args[n], XmNheight, 1000), ++n;
  Widget work_area = XmCreateDrawingArea(main_window, const_cast<char *>("work_area"), args, n);
  XtManageChild(work_area);
  const bool no_tooltips = std::getenv("QUARN_BARE_NO_TOOLTIPS") != nullptr;
  while (!towns.empty()) {
    const size_t comma = towns.find(',');
    std::string_view name = towns.substr(0, comma);
    towns = comma == std::string_view::npos ? std::string_view() : towns.substr(comma + 1);
    name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    if (name.empty())
      continue;
    Widget button =
        XmCreatePushButton(work_area, const_cast<char *>(std::string(name).c_str()), nullptr, 0);
    auto *tip = static_cast<XmToolTipTrait>(XmeTraitGet(button, XmQTtoolTip));
    if (no_tooltips && tip && !tip->tool_tip_string) {
      XmeTraitRemove(button, XmQTtoolTip);
      XtFree(reinterpret_cast<char *>(tip));
    }
    XtManageChild(button);
  }
}

} // namespace

int main(int argc, char **argv) {
  XtAppContext app;
  Widget toplevel =
      XtAppInitialize(&app, "Baseline", nullptr, 0, &argc, argv, fallback_resources, nullptr, 0);
  Resources values{};
  XtGetApplicationResources(toplevel, &values, resources, XtNumber(resources), nullptr, 0);
  const std::string_view towns = values.towns ? values.towns : "";
  Arg args[1];
  Cardinal n = 0;
  if (!towns.empty())
    XtSetArg(args[n], XmNscrollingPolicy, XmAUTOMATIC), ++n;
  Widget main_window = XmCreateMainWindow(toplevel, const_cast<char *>("main_window"), args, n);
  if (!towns.empty())
    CreateTowns(main_window, towns);
  XtManageChild(main_window);
  XtRealizeWidget(toplevel);
  XtAppMainLoop(app);
}
