// X protocol errors: each kind reported once on standard error, none the end of the program.
#include "shell/x_errors.h"

#include "messages.h"

#include <X11/Xlib.h>

#include <set>
#include <string>
#include <tuple>

namespace {

// The kinds reported so far: a request that fails at every repaint says so once. Xlib gives
// its error handler no client data, so they are kept here.
std::set<std::tuple<int, int, int>> reported;

int ReportXError(Display *display, XErrorEvent *error) {
  if (!reported.emplace(error->error_code, error->request_code, error->minor_code).second)
    return 0;
  char text[256] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  // Core requests have their names in Xlib's error database; extensions' are given by number.
  const std::string major = std::to_string(error->request_code);
  std::string request = major + "." + std::to_string(error->minor_code);
  if (error->request_code < 128) {
    char name[128] = "";
    XGetErrorDatabaseText(display, "XRequest", major.c_str(), "", name, sizeof name);
    if (name[0] != '\0')
      request = name;
  }
  ErrorMessage("quarn: X error %s in %s; going on\n", text, request.c_str());
  return 0;
}

} // namespace

void InstallXErrorHandler() { XSetErrorHandler(ReportXError); }
