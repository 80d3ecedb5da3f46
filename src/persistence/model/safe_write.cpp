// Replacing a file's contents: the route first, then the writing that the route allows.
#include "persistence/model/safe_write.h"

#include "persistence/model/temporary_file.h"
#include "write_all.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxLinks = 40; // symbolic links followed before giving up, as the kernel does
// A temporary file unchanged for this long is no save's any more, on this host or another.
constexpr std::time_t kStaleSeconds = 600;

enum class Route { Rename, InPlace, Refuse };

// The errno of the first call that failed, kept while the cleaning up goes on.
struct FirstError {
  int error = 0;
  bool operator()(bool ok) {
    if (!ok && error == 0)
      error = errno != 0 ? errno : EIO;
    return ok;
  }
};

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

// text followed by what the resource manager reads as nothing, up to length bytes: a newline
// that ends any last line (a continued one too), then one comment line.
std::string Padded(std::string_view text, std::size_t length) {
  std::string padded(text);
  const std::size_t pad = length - text.size();
  if (pad > 0)
    padded += '\n';
  if (pad == 2)
    padded += '\n';
  else if (pad > 2)
    padded.append("!").append(pad - 3, '!').append("\n");
  return padded;
}

bool WriteAllAt(int fd, std::string_view text, off_t offset) {
  while (!text.empty()) {
    const ssize_t n = pwrite(fd, text.data(), text.size(), offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    text.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

// Writes to a descriptor opened with O_NONBLOCK; a reader that takes nothing more for
// kDeviceDeadline fails it with kStalled.
bool WriteBefore(int fd, std::string_view text, FirstError &check) {
  Clock::time_point deadline = Clock::now() + kDeviceDeadline;
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      deadline = Clock::now() + kDeviceDeadline;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
      return check(false);
    // Rounded up, so that the wait does not end just short of the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      errno = kStalled;
      return check(false);
    }
    pollfd ready{fd, POLLOUT, 0};
    // A signal cuts the wait short; the loop sees it once the save has returned.
    if (poll(&ready, 1, static_cast<int>(left)) < 0 && errno != EINTR)
      return check(false);
  }
  return true;
}

// Room for a file to grow from old_size to new_size before any old byte is written over:
// blocks held past its end, then the room written as padding, which a file-size limit or, with
// no blocks to hold, a full disk refuses. The file then loads as its old map still; a failure
// takes the room away again.
bool Reserve(int fd, off_t old_size, off_t new_size, FirstError &check) {
  const bool held =
      fallocate(fd, FALLOC_FL_KEEP_SIZE, old_size, new_size - old_size) == 0 || errno == EOPNOTSUPP;
  if (check(held) &&
      check(WriteAllAt(fd, Padded("", static_cast<std::size_t>(new_size - old_size)), old_size)))
    return true;
  // Where even that fails, what room was written loads as nothing.
  [[maybe_unused]] const int restored = ftruncate(fd, old_size);
  return false;
}

// A regular file written where it stands: the new text, padded to the old length, in one write
// over the old one, and the padding cut off last.
bool Overwrite(int fd, off_t old_size, std::string_view text, FirstError &check) {
  const auto length = static_cast<off_t>(text.size());
  if (length > old_size && !Reserve(fd, old_size, length, check))
    return false;
  if (!check(WriteAll(fd, Padded(text, static_cast<std::size_t>(std::max(length, old_size))))))
    return false;
  // Where that fails, the padding stays and loads as nothing: the new map is there whole.
  if (length < old_size) {
    [[maybe_unused]] const int cut = ftruncate(fd, length);
  }
  return true;
}

// The file that is there, written where it stands. Opening never waits: a pipe without a
// reader fails at once (ENXIO).
WriteOutcome WriteInPlace(const char *path, std::string_view text) {
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return {WriteResult::OpenFailed, errno};
  FirstError check;
  struct stat st;
  const bool known = check(fstat(fd, &st) == 0);
  const bool regular = known && S_ISREG(st.st_mode);
  bool written = false;
  try {
    written =
        known && (regular ? Overwrite(fd, st.st_size, text, check) : WriteBefore(fd, text, check));
  } catch (...) {
    close(fd); // the padded text found no memory; nothing was written
    throw;
  }
  bool synced = written && (!regular || check(fsync(fd) == 0));
  synced = check(close(fd) == 0) && synced;
  if (!written)
    return {WriteResult::WriteFailed, check.error};
  return synced ? WriteOutcome{WriteResult::Written, 0}
                : WriteOutcome{WriteResult::Unsynced, check.error};
}

// Whether a file of this process may be given the old one's owner and group: root may give
// any, anyone else only their own user and one of their groups. Another user's file in a
// sticky directory, which only its owner, the directory's owner or root may rename over, is
// among those that may not.
bool MayGiveOwner(const struct stat &old) {
  if (geteuid() == 0)
    return true;
  if (old.st_uid != geteuid())
    return false;
  if (old.st_gid == getegid())
    return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  return count > 0 &&
         std::find(groups.begin(), groups.begin() + count, old.st_gid) != groups.begin() + count;
}

// The rename needs no right to write the old file, but replacing what fopen could not open
// would be a new power: a file that cannot be opened for writing is refused.
bool MayWrite(const std::string &target) {
  const int probe = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (probe < 0)
    return false;
  close(probe);
  return true;
}

// old is null for a file that does not exist yet. Refuse leaves the probe's errno.
Route RouteFor(const std::string &target, const struct stat *old) {
  if (!old)
    return Route::Rename;
  if (!S_ISREG(old->st_mode) || old->st_nlink > 1)
    return Route::InPlace;
  if (!MayWrite(target))
    return Route::Refuse;
  if (!MayGiveOwner(*old))
    return Route::InPlace;
  return Route::Rename;
}

// The old file's owner and group. After the text: a write by anyone but root clears the set-id
// bits.
bool KeepOwner(int fd, const struct stat &old) { return fchown(fd, old.st_uid, old.st_gid) == 0; }

// The old file's permission bits, set-id and sticky bits among them. After the owner, whose
// change clears the set-id bits; checked, as the kernel drops a set-group-ID bit unasked.
bool KeepMode(int fd, const struct stat &old) {
  struct stat st;
  return fchmod(fd, old.st_mode & 07777) == 0 && fstat(fd, &st) == 0 &&
         (st.st_mode & 07777) == (old.st_mode & 07777);
}

// The Rename route. Nothing when the new file could not be made in the directory or could not
// become what the old one was: the old file is untouched then, and may be written in place.
std::optional<WriteOutcome> Replace(const std::string &target, const struct stat *old,
                                    std::string_view text) {
  const std::string dir = DirectoryOf(target);
  RemoveStaleTemporaries(dir, std::time(nullptr), kStaleSeconds);
  // Readable by nobody the old file does not let read it: by its owner alone until the owner,
  // the group and the mode are the old file's. A new map gets fopen's mode from the kernel.
  std::string temp;
  const int fd = CreateTemporary(dir, kSaveTemporary, old ? old->st_mode & 0600 : 0666, &temp);
  if (fd < 0) {
    if (old && (errno == EACCES || errno == EPERM || errno == EROFS))
      return std::nullopt; // a directory that takes no new file
    return WriteOutcome{old ? WriteResult::WriteFailed : WriteResult::OpenFailed, errno};
  }
  FirstError check;
  const bool whole = check(WriteAll(fd, text));
  const bool stands_in = !whole || !old || (KeepOwner(fd, *old) && KeepMode(fd, *old));
  bool written = whole && stands_in && check(fsync(fd) == 0);
  written = check(close(fd) == 0) && written;
  if (written && check(rename(temp.c_str(), target.c_str()) == 0)) {
    SyncDirectory(dir);
    return WriteOutcome{WriteResult::Written, 0};
  }
  unlink(temp.c_str());
  if (!stands_in)
    return std::nullopt;
  return WriteOutcome{WriteResult::WriteFailed, check.error};
}

} // namespace

WriteOutcome WriteFileSafely(const char *path, std::string_view text) {
  const std::string target = FollowLinks(path);
  if (target.empty() || target.back() == '/')
    return {WriteResult::OpenFailed, target.empty() ? ENOENT : EISDIR};
  struct stat old;
  const bool exists = stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT)
    return {WriteResult::OpenFailed, errno};
  switch (RouteFor(target, exists ? &old : nullptr)) {
  case Route::Refuse:
    return {WriteResult::OpenFailed, errno};
  case Route::InPlace:
    return WriteInPlace(path, text);
  case Route::Rename:
    const std::optional<WriteOutcome> replaced = Replace(target, exists ? &old : nullptr, text);
    return replaced ? *replaced : WriteInPlace(path, text);
  }
  return {WriteResult::OpenFailed, EINVAL};
}
