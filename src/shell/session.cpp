// Taking part in the user's X session: the session shell speaks XSMP; this decides what a
// checkpoint leaves behind.
#include "shell/session.h"

#include "persistence/save.h"
#include "persistence/model/session_file.h"
#include "shell/rescue.h"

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

// The session shell copies the string lists it is given. Each entry of the environment is
// NAME=value, as Xt has it and xsm reads it.
void SetRestart(Widget shell, const SessionState &state, const Restart &restart) {
  std::vector<std::string> environment = state.environment;
  if (restart.xenvironment)
    environment.push_back("XENVIRONMENT=" + *restart.xenvironment);
  std::vector<String> environment_list, discard_list;
  for (std::string &variable : environment)
    environment_list.push_back(variable.data());
  environment_list.push_back(nullptr);
  std::string rm = "rm", force = "-f", end = "--", file = restart.discard;
  if (!file.empty())
    discard_list = {rm.data(), force.data(), end.data(), file.data(), nullptr};
  XtVaSetValues(shell, XtNenvironment, environment.empty() ? nullptr : environment_list.data(),
                XtNdiscardCommand, discard_list.empty() ? nullptr : discard_list.data(), nullptr);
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

} // namespace

void JoinSession(Widget shell, DrawData *data) {
  XtPointer connection = nullptr;
  XtVaGetValues(shell, XtNconnection, &connection, nullptr);
  if (!connection)
    return;
  session.data = data;
  session.start_map = session.checkpoint_map = MapText(*data);
  session.start_file = StartFile();
  session.environment = RestartVariables();
  // The save dialog starts in the working directory; so it does after a restart.
  char dir[4096];
  if (getcwd(dir, sizeof dir))
    XtVaSetValues(shell, XtNcurrentDirectory, dir, nullptr);
  XtAddCallback(shell, XtNsaveCallback, SaveYourselfCB, &session);
  XtAddCallback(shell, XtNdieCallback, DieCB, &session);
}
