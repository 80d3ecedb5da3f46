// Rescue files: a new file for every rescue, readable by its owner only.
#include "persistence/rescue_file.h"

#include "write_all.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kMaxAttempts = 1000; // names tried in one directory before giving up

// The working directory as a path to print; "." itself when it has none to give.
std::string WorkingDirectory() {
  char dir[4096];
  return getcwd(dir, sizeof dir) ? dir : ".";
}

} // namespace

std::string RescueFileName(const std::tm &local_time, unsigned attempt) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local_time);
  std::string name = std::string("quarn-rescue-") + stamp;
  if (attempt > 1)
    name += '-' + std::to_string(attempt);
  return name + ".txt";
}

std::optional<std::string> WriteRescueFile(const std::string &dir, const std::tm &local_time,
                                           std::string_view text) {
  for (unsigned attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string path = dir + '/' + RescueFileName(local_time, attempt);
    // O_EXCL: never through a link, never over a file that is there already.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return std::nullopt;
    }
    bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (written)
      return path;
    unlink(path.c_str());
    return std::nullopt;
  }
  return std::nullopt;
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
