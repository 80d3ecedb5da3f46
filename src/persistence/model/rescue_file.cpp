// Rescue files: a new file for every rescue (and every checkpoint of a session), readable by its
// owner only.
#include "persistence/model/rescue_file.h"

#include "persistence/model/temporary_file.h"
#include "write_all.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kMaxAttempts = 1000; // names tried in one directory before giving up
constexpr char kRescuePrefix[] = "quarn-rescue-";

// The working directory as a path to print; "." itself when it has none to give.
std::string WorkingDirectory() {
  char dir[4096];
  return getcwd(dir, sizeof dir) ? dir : ".";
}

// Gives the whole file at temp the name path unless a file bears it already (EEXIST). Where
// the file system has no renameat2, a second link to it does the same.
bool PlaceAt(const std::string &temp, const std::string &path) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  if (link(temp.c_str(), path.c_str()) != 0)
    return false;
  unlink(temp.c_str());
  return true;
}

} // namespace

std::string StampedFileName(std::string_view prefix, const std::tm &local_time, unsigned attempt) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local_time);
  std::string name = std::string(prefix) + stamp;
  if (attempt > 1)
    name += '-' + std::to_string(attempt);
  return name + ".quarn";
}

std::string RescueFileName(const std::tm &local_time, unsigned attempt) {
  return StampedFileName(kRescuePrefix, local_time, attempt);
}

std::optional<std::string> WriteNewFile(const std::string &dir, std::string_view prefix,
                                        const std::tm &local_time, std::string_view text) {
  std::string temp;
  const int fd = CreateTemporary(dir, kRescueTemporary, 0600, &temp);
  if (fd < 0)
    return std::nullopt;
  // The umask may have taken the owner's bits.
  bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  for (unsigned attempt = 1; written && attempt <= kMaxAttempts; ++attempt) {
    const std::string path = dir + '/' + StampedFileName(prefix, local_time, attempt);
    if (PlaceAt(temp, path)) {
      SyncDirectory(dir);
      return path;
    }
    written = errno == EEXIST;
  }
  unlink(temp.c_str());
  return std::nullopt;
}

std::optional<std::string> WriteRescueFile(const std::string &dir, const std::tm &local_time,
                                           std::string_view text) {
  return WriteNewFile(dir, kRescuePrefix, local_time, text);
}

std::optional<std::string> WriteRescue(std::time_t now, std::string_view text) {
  tzset(); // localtime_r need not read TZ by itself
  std::tm local_time{};
  localtime_r(&now, &local_time);
  const char *home = std::getenv("HOME");
  if (home && *home) {
    std::string dir = home;
    while (dir.size() > 1 && dir.back() == '/')
      dir.pop_back();
    if (std::optional<std::string> path = WriteRescueFile(dir, local_time, text))
      return path;
  }
  return WriteRescueFile(WorkingDirectory(), local_time, text);
}
