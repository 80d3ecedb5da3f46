// Session files: the map as a session manager's checkpoint left it, for the next session's start.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// $XDG_STATE_HOME/quarn, or ~/.local/state/quarn where XDG_STATE_HOME is unset or not an
// absolute path; nothing without either.
std::optional<std::string> SessionDirectory();

// Writes text whole to a new file of mode 0600 in dir, under the first of the names
// session-YYYYMMDD-HHMMSS.quarn, then -2, -3, ... before the extension, that no file bears yet;
// makes dir and its missing parents first, mode 0700. Gives the file's path, or nothing when none
// could be written, in which case no file is left.
std::optional<std::string> WriteSessionFile(const std::string &dir, std::time_t now,
                                            std::string_view text);

// What the next session starts quarn with: XENVIRONMENT, and the file that the session manager
// removes once it discards the checkpoint (empty when there is none).
struct Restart {
  std::optional<std::string> xenvironment;
  std::string discard;
};

// What a checkpoint leaves for the next session, given the map's text now and at start-up and
// XENVIRONMENT at start-up as an absolute path. A map as it was at start-up comes back as it came:
// from the same XENVIRONMENT, or without one. Any other map, or one that came from a session
// file (which the session manager may discard with the old checkpoint), goes to a new session
// file at now; nothing when that cannot be written.
std::optional<Restart> CheckpointMap(std::time_t now, const std::string &map,
                                     const std::string &start_map,
                                     const std::optional<std::string> &start_file);
