// quarn: a map editor of polylines and towns on a scrollable work area.
#include "app_data.h"
#include "drawing/draw_data.h"
#include "shell/desktop.h"
#include "shell/output_watch.h"
#include "shell/rescue.h"
#include "shell/startup.h"
#include "shell/x_errors.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace {

// Started with one of them closed (quarn >&-), the next descriptor opened would take its place:
// the X connection would get the messages, or a saved file the toolkit's warnings.
void OpenStandardDescriptors() {
  for (const int fd : {0, 1, 2})
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
      open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); // the lowest free: fd itself
}

} // namespace

int main(int argc, char **argv) {
  OpenStandardDescriptors();
  // A reader that went away, or a file-size limit, makes a write fail instead of ending the
  // program with the map in it.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  InstallXErrorHandler();
  DrawData data{}; // main never returns, so both live for the whole run
  AppData app_data{};
  XtAppContext app;
  SetCharacterLocale();
  const Widget shell = StartUp(&app, &argc, argv, &data, &app_data);
  WatchStandardOutput(app);
  InstallRescue(app, shell, &data);
  XtAppMainLoop(app);
}
