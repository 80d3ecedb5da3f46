// Session files: each checkpoint a new file, readable by its owner only, written whole.
#include "persistence/model/session_file.h"

#include "persistence/model/new_file.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// mkdir -p, each new directory private to its owner.
bool MakeDirectories(const std::string &dir) {
  // The search starts at 1 to pass over the root's slash: "/a/b" makes "/a", then "/a/b". The last
  // round finds no slash, and substr then gives the whole path.
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    if (slash == std::string::npos)
      break;
  }
  struct stat st;
  // EEXIST is also what mkdir gives for a plain file of that name, so the end result is checked
  // here.
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares text only, and wants a slash after the directory's name, so that a sibling such as
// "quarn-old/" does not match.
bool InSessionDirectory(const std::string &path) {
  const std::optional<std::string> dir = SessionDirectory();
  return dir && path.size() > dir->size() && path.compare(0, dir->size(), *dir) == 0 &&
         path[dir->size()] == '/';
}

} // namespace

std::optional<std::string> SessionDirectory() {
  const char *state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/')
    return std::string(state) + "/quarn";
  const char *home = std::getenv("HOME");
  if (home && home[0] == '/')
    return std::string(home) + "/.local/state/quarn";
  return std::nullopt;
}

std::optional<std::string> WriteSessionFile(const std::string &dir, std::time_t now,
                                            std::string_view text) {
  if (!MakeDirectories(dir))
    return std::nullopt;
  tzset(); // localtime_r need not read TZ by itself
  std::tm local_time{};
  localtime_r(&now, &local_time);
  return WriteNewFile(dir, {"session-", kSessionTemporary}, local_time, text);
}

std::optional<Restart> CheckpointMap(std::time_t now, const std::string &map,
                                     const std::string &start_map,
                                     const std::optional<std::string> &start_file) {
  // The empty discard makes RestartCommand keep the -xrm options and set no QUARN_MAP_FILE. An
  // unchanged map from a session file is still written anew, since its old file may go.
  if (map == start_map && !(start_file && InSessionDirectory(*start_file)))
    return Restart{start_file, {}};
  const std::optional<std::string> dir = SessionDirectory();
  if (!dir)
    return std::nullopt;
  const std::optional<std::string> file = WriteSessionFile(*dir, now, map);
  if (!file)
    return std::nullopt;
  // The same path serves twice: the next start loads it, and the session manager later removes it.
  return Restart{file, *file};
}
