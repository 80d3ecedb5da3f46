// The command that a session manager runs to start the program again in the next session.
#pragma once

#include "persistence/model/session_file.h"

#include <string>
#include <string_view>
#include <vector>

// What the restart command is made of besides the checkpoint's Restart.
struct RestartContext {
  std::vector<std::string> argv;  // the first start's, program name first, as it was given
  std::string directory;          // the first start's working directory
  std::string session_id;         // the client ID that the session manager gave
  std::string geometry;           // the main window's WxH+X+Y now, empty when unknown
  std::string map_file;           // the user's own map file, empty for none
  std::vector<std::string> towns; // the names of the towns in the map checkpointed
};

// True when the resource line of an -xrm option sets a part of the map: the lines, the towns,
// the towns' places, or the x or y of a town named in towns (or of any widget, through a
// wildcard or a class).
bool SetsTheMap(std::string_view resource_line, const std::vector<std::string> &towns);

// The restart command, to be run without a shell. It starts the program under the same name
// (made absolute when it is relative to the working directory), with -xtsessionID right after
// it and the first start's other arguments, its -geometry replaced by the window's when that is
// known (and a last option that lacks its argument left out). A restart
// that brings a session file runs it through env(1) with XENVIRONMENT and QUARN_MAP_FILE, and
// leaves out the -xrm options that would set a part of the map over the file's; one that brings
// the user's own file sets XENVIRONMENT alone and keeps every -xrm, as the first start had them.
std::vector<std::string> RestartCommand(const RestartContext &context, const Restart &restart);
