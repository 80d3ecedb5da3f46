// quarn: a map editor of polylines and towns on a scrollable work area.
#include "app_data.h"
#include "drawing/draw_data.h"
#include "shell/desktop.h"
#include "shell/rescue.h"
#include "shell/startup.h"
#include "shell/x_errors.h"

#include <csignal>

int main(int argc, char **argv) {
  // A reader that went away, or a file-size limit, makes a write fail instead of ending the
  // program with the map in it.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  InstallXErrorHandler();
  DrawData data{}; // main never returns, so both live for the whole run
  AppData app_data{};
  XtAppContext app;
  SetCharacterLocale();
  StartUp(&app, &argc, argv, &data, &app_data);
  InstallRescue(app, &data);
  XtAppMainLoop(app);
}
