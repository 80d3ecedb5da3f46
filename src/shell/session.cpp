// Taking part in the user's X session: the session shell speaks XSMP; this decides what a
// checkpoint leaves behind.
#include "shell/session.h"

#include "drawing/towns.h"
#include "messages.h"
#include "persistence/model/restart_command.h"
#include "persistence/model/session_file.h"
#include "persistence/save.h"
#include "shell/rescue.h"

#include <X11/ICE/ICElib.h>
#include <X11/Shell.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

// What a start of quarn depends on, passed to the restart. xsm starts a client with the
// session's DISPLAY and SESSION_MANAGER and these alone; nothing else of the environment, which
// may hold secrets, goes into the session manager's files.
constexpr const char *kRestartVariables[] = {
    "HOME",           "PATH",           "LANG",        "XAUTHORITY",
    "ICEAUTHORITY",   "XDG_STATE_HOME", "XAPPLRESDIR", "XUSERFILESEARCHPATH",
    "XFILESEARCHPATH"};

// What the callbacks need for the whole run, which main never ends.
struct SessionState {
  DrawData *data = nullptr;
  std::string start_map;                 // the map's text when the window was first shown
  std::optional<std::string> start_file; // XENVIRONMENT at start-up, made absolute
  std::vector<std::string> environment;  // NAME=value of the restart, XENVIRONMENT aside
  std::string checkpoint_map;            // the map that the session's restart would show
  std::vector<std::string> argv;         // the first start's, as the toolkit kept it
  std::string directory;                 // the first start's working directory
  bool lost = false;                     // the session manager's connection broke
};
SessionState session;

// A relative XENVIRONMENT is read from the working directory, which a restart may not share.
std::optional<std::string> StartFile() {
  const char *file = std::getenv("XENVIRONMENT");
  if (!file || !*file)
    return std::nullopt;
  if (file[0] == '/')
    return std::string(file);
  char dir[4096];
  return getcwd(dir, sizeof dir) ? std::string(dir) + '/' + file : std::string(file);
}

std::vector<std::string> RestartVariables() {
  std::vector<std::string> variables;
  for (const char *name : kRestartVariables)
    if (const char *value = std::getenv(name))
      variables.push_back(std::string(name) + '=' + value);
  return variables;
}

// libICE's own handler ends the process; returning instead lets the session shell see the
// broken connection, drop it and call its error callback.
void KeepGoingOnIceIoError(IceConn) {}

// The size and place to come back at: the client window's size, and the place of the window
// manager's frame around it (a geometry's place is the frame's), or of the window itself.
std::string WindowGeometry(Widget shell) {
  Display *display = XtDisplay(shell);
  Window window = XtWindow(shell);
  Window root = 0, frame = window, parent = 0, *children = nullptr;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!window || !XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth))
    return "";
  for (unsigned count = 0; XQueryTree(display, frame, &root, &parent, &children, &count);) {
    XFree(children);
    if (parent == root || !parent)
      break;
    frame = parent;
  }
  unsigned frame_width = 0, frame_height = 0;
  if (frame != window)
    XGetGeometry(display, frame, &root, &x, &y, &frame_width, &frame_height, &border, &depth);
  // "+-5" is a place left of the screen's edge; "-5" would count from the right.
  return std::to_string(width) + 'x' + std::to_string(height) + '+' + std::to_string(x) + '+' +
         std::to_string(y);
}

std::vector<std::string> TownNames(Widget work_area) {
  std::vector<std::string> names;
  for (Widget town : WorkAreaChildren(work_area))
    names.emplace_back(XtName(town));
  return names;
}

// The session shell copies the string lists it is given.
std::vector<String> StringList(std::vector<std::string> &strings) {
  std::vector<String> list;
  for (std::string &string : strings)
    list.push_back(string.data());
  list.push_back(nullptr);
  return list;
}

// The restart command brings the map by itself, as some session managers never apply the
// environment property. Each entry of that is NAME=value, as Xt has it and xsm reads it.
void SetRestart(Widget shell, const SessionState &state, const Restart &restart) {
  String session_id = nullptr;
  XtVaGetValues(shell, XtNsessionID, &session_id, nullptr);
  RestartContext context{state.argv,
                         state.directory,
                         session_id ? session_id : "",
                         WindowGeometry(shell),
                         state.data->map_file,
                         TownNames(state.data->work_area)};
  std::vector<std::string> command = RestartCommand(context, restart);
  std::vector<std::string> environment = state.environment;
  std::vector<std::string> discard;
  if (!restart.discard.empty())
    discard = {"rm", "-f", "--", restart.discard};
  std::vector<String> command_list = StringList(command);
  std::vector<String> environment_list = StringList(environment);
  std::vector<String> discard_list = StringList(discard);
  XtVaSetValues(shell, XtNrestartCommand, command_list.data(), XtNenvironment,
                environment.empty() ? nullptr : environment_list.data(), XtNdiscardCommand,
                discard.empty() ? nullptr : discard_list.data(), nullptr);
}

void SaveYourselfCB(Widget shell, XtPointer client_data, XtPointer call_data) {
  auto *state = static_cast<SessionState *>(client_data);
  auto *token = static_cast<XtCheckpointToken>(call_data);
  const std::string map = MapText(*state->data);
  const std::optional<Restart> restart =
      CheckpointMap(std::time(nullptr), map, state->start_map, state->start_file);
  if (!restart) {
    token->save_success = False;
    return;
  }
  SetRestart(shell, *state, *restart);
  state->checkpoint_map = map;
}

void DieCB(Widget, XtPointer client_data, XtPointer) {
  const auto *state = static_cast<SessionState *>(client_data);
  if (state->data->changed && MapText(*state->data) != state->checkpoint_map)
    RescueMap(*state->data);
  std::exit(0);
}

// The toolkit has already closed the broken connection; the map and the window stay.
void SessionLostCB(Widget, XtPointer client_data, XtPointer) {
  auto *state = static_cast<SessionState *>(client_data);
  if (state->lost)
    return;
  state->lost = true;
  ErrorMessage("quarn: the session manager is gone; going on without a session\n");
}

} // namespace

void PrepareSession() { IceSetIOErrorHandler(KeepGoingOnIceIoError); }

void JoinSession(Widget shell, DrawData *data) {
  XtPointer connection = nullptr;
  XtVaGetValues(shell, XtNconnection, &connection, nullptr);
  if (!connection)
    return;
  session.data = data;
  session.start_map = session.checkpoint_map = MapText(*data);
  session.start_file = StartFile();
  session.environment = RestartVariables();
  int argc = 0;
  String *argv = nullptr;
  XtVaGetValues(shell, XtNargc, &argc, XtNargv, &argv, nullptr);
  for (int i = 0; argv && i < argc; ++i)
    session.argv.emplace_back(argv[i]);
  // The save dialog starts in the working directory; so it does after a restart.
  char dir[4096];
  if (getcwd(dir, sizeof dir)) {
    session.directory = dir;
    XtVaSetValues(shell, XtNcurrentDirectory, dir, nullptr);
  }
  XtAddCallback(shell, XtNsaveCallback, SaveYourselfCB, &session);
  XtAddCallback(shell, XtNdieCallback, DieCB, &session);
  XtAddCallback(shell, XtNerrorCallback, SessionLostCB, &session);
}
