// The main window's title and its client properties.
#include "shell/title.h"

#include "shell/model/map_file.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

namespace {

Widget ShellOf(Widget w) {
  while (XtParent(w))
    w = XtParent(w);
  return w;
}

// A file name need not be UTF-8; one that is not is taken as Latin-1, as Xlib takes it in C.
std::string Utf8Title(const std::string &title) {
  return IsUtf8(title) ? title : Latin1ToUtf8(title);
}

void SetUtf8Names(Widget shell, const std::string &title) {
  Display *display = XtDisplay(shell);
  const std::string utf8 = Utf8Title(title);
  const Atom type = XInternAtom(display, "UTF8_STRING", False);
  const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
  const int length = static_cast<int>(utf8.size());
  for (const char *name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    XChangeProperty(display, XtWindow(shell), XInternAtom(display, name, False), type, 8,
                    PropModeReplace, bytes, length);
}

} // namespace

void ShowMapFile(Widget w, const std::string &map_file) {
  Widget shell = ShellOf(w);
  static std::string title; // the shell keeps the pointer
  title = WindowTitle(map_file);
  // In the locale's encoding: text that is not valid there (a Latin-1 name under UTF-8) goes as
  // UTF-8 converted from Latin-1, which is what it shows in C.
  if (MB_CUR_MAX > 1 && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
    title = Utf8Title(title);
  // None: Xt encodes the title in the locale, as STRING where Latin-1 holds it, else as
  // compound text.
  XtVaSetValues(shell, XtNtitle, title.c_str(), XtNtitleEncoding, None, XtNiconName, title.c_str(),
                XtNiconNameEncoding, None, nullptr);
  if (XtIsRealized(shell))
    SetUtf8Names(shell, title);
}

void SetClientProperties(Widget shell, const std::string &map_file) {
  Display *display = XtDisplay(shell);
  const Window window = XtWindow(shell);
  const auto pid = static_cast<unsigned long>(getpid()); // format 32 is long in Xlib
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    char *list[] = {host};
    XTextProperty property;
    if (XStringListToTextProperty(list, 1, &property)) {
      XSetWMClientMachine(display, window, &property);
      XFree(property.value);
    }
  }
  SetUtf8Names(shell, WindowTitle(map_file));
}
