// Start-up: the toolkit, the application resources and the widget tree.
#include "shell/startup.h"

#include "persistence/load.h"
#include "persistence/model/session_file.h"
#include "shell/desktop.h"
#include "shell/icon.h"
#include "shell/main_window.h"
#include "shell/model/map_file.h"
#include "shell/session.h"
#include "shell/stand_ins.h"
#include "shell/title.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <cstddef>
#include <cstdlib>
#include <unistd.h>

namespace {

// Built-in resources, used when no application-defaults file of the class is found.
String fallback_resources[] = {
    const_cast<char *>("*work_area.width:1000"),
    const_cast<char *>("*work_area.height:1000"),
    const_cast<char *>("*XmScale.minimum: 100"),
    const_cast<char *>("*XmScale.maximum: 16000"),
    // Bound to the shell by class: a lone ".geometry" matches nothing, and dialog shells must
    // not get this size. A -geometry option names the instance and so still wins.
    const_cast<char *>("Gorvane.geometry:600x500"),
    // Automatic scrolling under a drag: each scrolled window's set-up for it waits on a dozen
    // round trips, at start-up for the work area and at the first Save... for the dialog's lists.
    const_cast<char *>("*autoDragModel: AUTO_DRAG_DISABLED"),
    nullptr,
};

XtResource app_resources[] = {
    {const_cast<char *>("lines"), const_cast<char *>("Lines"), XtRString, sizeof(String),
     offsetof(AppData, lines), XtRString, const_cast<char *>("")},
    {const_cast<char *>("towns"), const_cast<char *>("Towns"), XtRString, sizeof(String),
     offsetof(AppData, towns), XtRString, const_cast<char *>("")},
    {const_cast<char *>("places"), const_cast<char *>("Places"), XtRString, sizeof(String),
     offsetof(AppData, places), XtRString, const_cast<char *>("")},
};

// Atoms that Motif interns one at a time after the toolkit's initialisation, a round trip each:
// the text field's encodings (the locale's, "UTF-8", for each new text field), and the registry
// of the font that draws the first string with the name of its value ("ISO8859" for the built-in
// font, "ISO10646" for the text field's under a UTF-8 locale); the window's icon, UTF-8 names and
// process properties; and those of the toolkit's selections, which it interns when a text field
// first takes the focus. Asked for together, Xlib's atom cache answers those calls.
// The cache is a table of 64 slots, nearly full by now: an atom that finds it full takes the slot
// of its name's hash from the atom there, which then costs a round trip again (UTF-8 and Motif's
// drag targets share a slot, as do INCR, MULTIPLE and ISO10646). The list ends with two atoms that
// find it full: their slots hold the atoms of a data transfer's outcome, which Motif interns again
// only when a transfer ends.
const char *const later_atoms[] = {
    "UTF-8",       "UTF8_STRING", "STRING",           "ISO8859",          "_NET_WM_ICON",
    "INCR",        "MULTIPLE",    "TIMESTAMP",        "_XT_SELECTION_0",  "_NET_WM_NAME",
    "_NET_WM_PID", "ISO10646",    "CHARSET_REGISTRY", "_NET_WM_ICON_NAME"};

void InternLaterAtoms(Display *display) {
  Atom atoms[XtNumber(later_atoms)];
  XInternAtoms(display, const_cast<char **>(later_atoms), XtNumber(later_atoms), False, atoms);
}

// The user's map file, which the title names from the start.
void FindMapFile(Widget toplevel, DrawData *data) {
  char cwd[4096];
  data->map_file = StartMapFile(std::getenv("QUARN_MAP_FILE"), std::getenv("XENVIRONMENT"),
                                getcwd(cwd, sizeof cwd) ? cwd : "", SessionDirectory());
  ShowMapFile(toplevel, data->map_file);
}

} // namespace

Widget StartUp(XtAppContext *app, int *argc, char **argv, DrawData *data, AppData *app_data) {
  const StartUpKeyboardMapping keyboard_mapping;
  // A session shell: with SESSION_MANAGER set it joins the user's session, else it is the
  // application shell it always was.
  PrepareSession();
  Widget toplevel = XtOpenApplication(app, "Gorvane", nullptr, 0, argc, argv, fallback_resources,
                                      sessionShellWidgetClass, nullptr, 0);
  InternLaterAtoms(XtDisplay(toplevel));
  ScaleToDesktop(toplevel);
  FindMapFile(toplevel, data);
  XtGetApplicationResources(toplevel, app_data, app_resources, XtNumber(app_resources), nullptr, 0);
  // The window manager's close is File > Quit. Left to Motif, it would destroy the whole tree
  // and the application context before exiting.
  XtVaSetValues(toplevel, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  XmAddWMProtocolCallback(toplevel, XInternAtom(XtDisplay(toplevel), "WM_DELETE_WINDOW", False),
                          QuitCB, nullptr);
  CreateApplication(toplevel, data);
  InitDraw(data, app_data);
  JoinSession(toplevel, data);
  SetIcon(toplevel);
  // Mapped only once the window bears every icon, so that a task bar sees them from the start.
  XtSetMappedWhenManaged(toplevel, False);
  RealizeWithTownsInOrder(toplevel, data->work_area);
  SetNetWmIcon(toplevel);
  SetClientProperties(toplevel, data->map_file);
  // A top-level shell is never managed, so setting the flag back maps nothing by itself.
  XtSetMappedWhenManaged(toplevel, True);
  XtMapWidget(toplevel);
  return toplevel;
}
