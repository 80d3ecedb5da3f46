// A bare Motif program, the peer of quarn's start-up for the benchmark and a test: one main
// window of quarn's size under an application shell, nothing in it; what any Motif program of
// that size pays to start.
#include <Xm/MainW.h>
#include <Xm/Xm.h>

namespace {

String fallback_resources[] = {
    const_cast<char *>("Baseline.geometry:600x500"),
    nullptr,
};

} // namespace

int main(int argc, char **argv) {
  XtAppContext app;
  Widget toplevel =
      XtAppInitialize(&app, "Baseline", nullptr, 0, &argc, argv, fallback_resources, nullptr, 0);
  Widget main_window = XmCreateMainWindow(toplevel, const_cast<char *>("main_window"), nullptr, 0);
  XtManageChild(main_window);
  XtRealizeWidget(toplevel);
  XtAppMainLoop(app);
}
