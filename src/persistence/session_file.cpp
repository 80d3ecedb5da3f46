// Session files: each checkpoint a new file, readable by its owner only, written whole.
#include "persistence/session_file.h"

#include "persistence/rescue_file.h"
#include "persistence/safe_write.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kMaxAttempts = 1000; // names tried in one directory before giving up

// mkdir -p, each new directory private to its owner.
bool MakeDirectories(const std::string &dir) {
  // The search starts at 1 because the leading slash of an absolute path would give an empty part,
  // on which mkdir fails. For "/a/b" the parts are "/a" and then "/a/b": find gives npos at the
  // end, and substr then takes the whole string.
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    if (slash == std::string::npos)
      break;
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the last part is checked
  // to be a directory.
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A comparison of text alone. The slash after the prefix keeps "/s/quarn2/f" from counting as
// inside "/s/quarn".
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

std::string SessionFileName(const std::tm &local_time, unsigned attempt) {
  return StampedFileName("session-", local_time, attempt);
}

std::optional<std::string> WriteSessionFile(const std::string &dir, std::time_t now,
                                            std::string_view text) {
  if (!MakeDirectories(dir))
    return std::nullopt;
  tzset(); // localtime_r need not read TZ by itself
  std::tm local_time{};
  localtime_r(&now, &local_time);
  for (unsigned attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string path = dir + '/' + SessionFileName(local_time, attempt);
    // The name is taken, empty and 0600, before the map goes in: the save through a new file
    // keeps those bits, and a checkpoint never replaces another's file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return std::nullopt;
    }
    const bool reserved = fchmod(fd, 0600) == 0;
    close(fd);
    if (reserved && WriteFileSafely(path.c_str(), text) == WriteResult::Written)
      return path;
    unlink(path.c_str());
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Restart> CheckpointMap(std::time_t now, const std::string &map,
                                     const std::string &start_map,
                                     const std::optional<std::string> &start_file) {
  // Without a start_file this gives a Restart whose xenvironment is empty, which is a success,
  // unlike the bare nullopt of a failed write below.
  if (map == start_map && !(start_file && InSessionDirectory(*start_file)))
    return Restart{start_file, {}};
  const std::optional<std::string> dir = SessionDirectory();
  if (!dir)
    return std::nullopt;
  const std::optional<std::string> file = WriteSessionFile(*dir, now, map);
  if (!file)
    return std::nullopt;
  return Restart{file, *file};
}
