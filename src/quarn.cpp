// quarn: a map editor of polylines and towns on a scrollable work area.
#include "app_data.h"
#include "drawing/draw_data.h"
#include "shell/startup.h"

int main(int argc, char **argv) {
  DrawData data{}; // main never returns, so both live for the whole run
  AppData app_data{};
  XtAppContext app;
  StartUp(&app, &argc, argv, &data, &app_data);
  XtAppMainLoop(app);
}
