// Replacing a file's contents through a new file that is renamed over it.
#include "persistence/safe_write.h"

#include "write_all.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // symbolic links followed before giving up, as the kernel does

std::string DirectoryOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that path names once the symbolic links at its end are followed. A link that
// cannot be read is left as it is, and writing in place then goes through it as fopen would.
std::string FollowLinks(std::string path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return path;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target))
      return path;
    const std::string link(target, static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : DirectoryOf(path) + '/' + link;
  }
  return path;
}

// As fopen(path, "w") does it: truncated, or created with 0666 less the umask.
WriteResult WriteInPlace(const char *path, std::string_view text) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return WriteResult::OpenFailed;
  struct stat st;
  bool written = WriteAll(fd, text);
  // Devices and pipes have nothing to sync, and some refuse.
  if (written && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    written = fsync(fd) == 0;
  written = close(fd) == 0 && written;
  return written ? WriteResult::Written : WriteResult::WriteFailed;
}

// The old file's owner and group where the process may give them, else its group alone.
bool KeepOwner(int fd, const struct stat &old) {
  return fchown(fd, old.st_uid, old.st_gid) == 0 ||
         fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

// Makes the renamed entry last through a crash; a file system that cannot say so is not a
// failure of the save.
void SyncDirectory(const std::string &dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

} // namespace

WriteResult WriteFileSafely(const char *path, std::string_view text) {
  const std::string target = FollowLinks(path);
  struct stat old;
  const bool exists = stat(target.c_str(), &old) == 0;
  if (exists ? !S_ISREG(old.st_mode) || old.st_nlink > 1 : errno != ENOENT)
    return WriteInPlace(path, text);
  if (target.empty() || target.back() == '/')
    return WriteInPlace(path, text);
  if (exists) {
    // The rename needs no right to write the old file, but replacing what fopen could not open
    // would be a new power.
    const int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (probe < 0)
      return WriteResult::OpenFailed;
    close(probe);
  }

  const std::string dir = DirectoryOf(target);
  std::string temp;
  int fd = -1;
  // Made by hand rather than by mkstemp, so that a new map gets fopen's mode from the kernel.
  for (unsigned n = 0; fd < 0 && n < 100; ++n) {
    temp = dir + "/.quarn-save-" + std::to_string(getpid()) + '-' + std::to_string(n);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0) {
    // A full disk would fail in place too, after the old text had been cut away.
    if (exists && (errno == ENOSPC || errno == EDQUOT))
      return WriteResult::WriteFailed;
    return WriteInPlace(path, text);
  }
  if (exists) {
    // Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    KeepOwner(fd, old);
    fchmod(fd, old.st_mode & 07777);
  }
  bool written = WriteAll(fd, text) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (written && rename(temp.c_str(), target.c_str()) == 0) {
    SyncDirectory(dir);
    return WriteResult::Written;
  }
  const int error = errno;
  unlink(temp.c_str());
  // A file in a sticky directory that belongs to someone else, or one mounted on its own, can
  // only be written where it stands.
  if (written && (error == EACCES || error == EPERM || error == EBUSY || error == EXDEV))
    return WriteInPlace(path, text);
  return WriteResult::WriteFailed;
}
