// Replacing a file's contents through a new file that is renamed over it.
#include "persistence/model/safe_write.h"

#include "persistence/model/temporary_file.h"
#include "write_all.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxLinks = 40; // symbolic links followed before giving up, as the kernel does
// A temporary file unchanged for this long is no save's any more, on this host or another.
constexpr std::time_t kStaleSeconds = 600;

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

// Writes to a descriptor opened with O_NONBLOCK, waiting for it to take more until deadline.
bool WriteBefore(int fd, std::string_view text, Clock::time_point deadline) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // Rounded up, so that the wait does not end just short of the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left <= 0)
      return false;
    pollfd ready{fd, POLLOUT, 0};
    // A signal cuts the wait short; the loop sees it once the save has returned.
    if (poll(&ready, 1, static_cast<int>(left)) < 0 && errno != EINTR)
      return false;
  }
  return true;
}

// A regular file keeps its old text until the space for the new one is held, so that a full
// disk or a file-size limit fails the save before anything is cut away.
bool Overwrite(int fd, std::string_view text) {
  const auto length = static_cast<off_t>(text.size());
  if (length > 0 && fallocate(fd, 0, 0, length) != 0 && errno != EOPNOTSUPP)
    return false;
  return WriteAll(fd, text) && ftruncate(fd, length) == 0 && fsync(fd) == 0;
}

// The file that is there, written where it stands: a device, a pipe, or a file that a rename
// cannot replace. Opening never waits: a pipe without a reader fails at once (ENXIO).
WriteResult WriteInPlace(const char *path, std::string_view text) {
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return WriteResult::OpenFailed;
  struct stat st;
  bool written = fstat(fd, &st) == 0;
  if (written)
    written = S_ISREG(st.st_mode) ? Overwrite(fd, text)
                                  : WriteBefore(fd, text, Clock::now() + kDeviceDeadline);
  written = close(fd) == 0 && written;
  return written ? WriteResult::Written : WriteResult::WriteFailed;
}

// Another user's file in a sticky directory: only its owner, the directory's owner or root may
// rename over it.
bool GuardedBySticky(const std::string &dir, const struct stat &old) {
  struct stat st;
  const uid_t me = geteuid();
  return stat(dir.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) && me != 0 && old.st_uid != me &&
         st.st_uid != me;
}

// The old file's owner and group where the process may give them, else its group alone.
// False when not even the group could be given.
bool KeepOwner(int fd, const struct stat &old) {
  return fchown(fd, old.st_uid, old.st_gid) == 0 ||
         fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

// The old file's permission bits, set-id and sticky bits among them. After the owner, whose
// change clears the set-id bits; checked, as the kernel drops a set-group-ID bit unasked.
bool KeepMode(int fd, const struct stat &old) {
  struct stat st;
  return fchmod(fd, old.st_mode & 07777) == 0 && fstat(fd, &st) == 0 &&
         (st.st_mode & 07777) == (old.st_mode & 07777);
}

} // namespace

WriteResult WriteFileSafely(const char *path, std::string_view text) {
  const std::string target = FollowLinks(path);
  if (target.empty() || target.back() == '/')
    return WriteResult::OpenFailed;
  struct stat old;
  const bool exists = stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT)
    return WriteResult::OpenFailed;
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1))
    return WriteInPlace(path, text);
  const std::string dir = DirectoryOf(target);
  if (exists) {
    // The rename needs no right to write the old file, but replacing what fopen could not open
    // would be a new power.
    const int probe = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0)
      return WriteResult::OpenFailed;
    close(probe);
    if (GuardedBySticky(dir, old))
      return WriteInPlace(path, text);
  }

  RemoveStaleTemporaries(dir, std::time(nullptr), kStaleSeconds);
  // Readable by nobody the old file does not let read it: by its owner alone until the owner,
  // the group and the mode are the old file's. A new map gets fopen's mode from the kernel.
  std::string temp;
  const int fd = CreateTemporary(dir, kSaveTemporary, exists ? old.st_mode & 0600 : 0666, &temp);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      return WriteInPlace(path, text); // a directory that takes no new file
    return exists ? WriteResult::WriteFailed : WriteResult::OpenFailed;
  }
  // Owner and mode after the text: a write by anyone but root clears the set-id bits.
  bool written = WriteAll(fd, text) && (!exists || (KeepOwner(fd, old) && KeepMode(fd, old)));
  written = written && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (written && rename(temp.c_str(), target.c_str()) == 0) {
    SyncDirectory(dir);
    return WriteResult::Written;
  }
  unlink(temp.c_str());
  return WriteResult::WriteFailed;
}
