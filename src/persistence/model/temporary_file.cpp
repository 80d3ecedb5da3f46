// Temporary files beside the file that they become.
#include "persistence/model/temporary_file.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kTemporaryNames = 100; // names tried in one directory before giving up

// The process that a name of the form PREFIXPID-N belongs to; nothing for any other name, and
// never 0 or less, which kill(2) would take for a process group.
std::optional<pid_t> NamedProcess(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix)
    return std::nullopt;
  name.remove_prefix(prefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size())
    return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  if (error != std::errc() || end != name.data() + dash || pid <= 0 || name.front() == '0')
    return std::nullopt;
  for (const char c : name.substr(dash + 1))
    if (c < '0' || c > '9')
      return std::nullopt;
  return pid;
}

} // namespace

int CreateTemporary(FilePath &path, const char *prefix, mode_t mode) {
  const std::size_t dir_size = path.size();
  for (unsigned n = 0; n < kTemporaryNames; ++n) {
    path.Truncate(dir_size);
    path << prefix << static_cast<unsigned long>(getpid()) << "-" << static_cast<unsigned long>(n);
    if (path.overflowed()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

int CreateTemporary(const std::string &dir, const char *prefix, mode_t mode, std::string *path) {
  FilePath fixed;
  fixed << dir << "/";
  const int fd = CreateTemporary(fixed, prefix, mode);
  *path = fixed.view();
  return fd;
}

void RemoveStaleTemporaries(const std::string &dir, std::time_t now, std::time_t min_age) {
  DIR *entries = opendir(dir.c_str());
  if (!entries)
    return;
  const int dir_fd = dirfd(entries);
  while (const dirent *entry = readdir(entries)) {
    std::optional<pid_t> pid;
    for (const char *prefix : kTemporaryPrefixes)
      if (!pid)
        pid = NamedProcess(entry->d_name, prefix);
    // EPERM: the process lives, under another user. A PID used again keeps the file for now.
    if (!pid || kill(*pid, 0) == 0 || errno != ESRCH)
      continue;
    struct stat st;
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || now - st.st_mtime < min_age)
      continue;
    unlinkat(dir_fd, entry->d_name, 0);
  }
  closedir(entries);
}

void SyncDirectory(const char *dir) {
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}
