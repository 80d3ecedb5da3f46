// New files under names of their own, written by streaming through a fixed buffer.
#include "persistence/model/new_file.h"

#include "persistence/model/temporary_file.h"
#include "write_all.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kMaxAttempts = 1000; // names tried in one directory before giving up
// A temporary file unchanged for this long is no writer's any more, on this host or another.
constexpr std::time_t kStaleSeconds = 600;

// Text on its way to a descriptor through a buffer of its own; remembers a failed write.
class DescriptorSink final : public TextSink {
public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  void Append(std::string_view text) override {
    while (!text.empty()) {
      if (used_ == sizeof buffer_ && !Flush())
        return;
      const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
      text.copy(buffer_ + used_, n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  // Writes what the buffer holds; false once any write failed.
  bool Flush() {
    ok_ = ok_ && WriteAll(fd_, std::string_view(buffer_, used_));
    used_ = 0;
    return ok_;
  }

private:
  int fd_;
  char buffer_[8192];
  std::size_t used_ = 0;
  bool ok_ = true;
};

void AppendTwoDigits(FilePath &path, int value) {
  const char digits[2] = {static_cast<char>('0' + value / 10 % 10),
                          static_cast<char>('0' + value % 10)};
  path << std::string_view(digits, 2);
}

// NAMEYYYYMMDD-HHMMSS.quarn, -2, ... with the number of the attempt; strftime may take the
// locale's lock, so the digits are done here.
void AppendStampedName(FilePath &path, std::string_view prefix, const std::tm &time,
                       unsigned attempt) {
  path << prefix;
  const int year = time.tm_year + 1900;
  AppendTwoDigits(path, year / 100);
  AppendTwoDigits(path, year % 100);
  AppendTwoDigits(path, time.tm_mon + 1);
  AppendTwoDigits(path, time.tm_mday);
  path << "-";
  AppendTwoDigits(path, time.tm_hour);
  AppendTwoDigits(path, time.tm_min);
  AppendTwoDigits(path, time.tm_sec);
  if (attempt > 1)
    path << "-" << static_cast<unsigned long>(attempt);
  path << ".quarn";
}

// Gives the whole file at temp the name path unless a file bears it already (EEXIST). Where
// the file system has no renameat2, a second link to it does the same.
bool PlaceAt(const char *temp, const char *path) {
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  if (link(temp, path) != 0)
    return false;
  unlink(temp);
  return true;
}

} // namespace

std::string StampedFileName(std::string_view prefix, const std::tm &time, unsigned attempt) {
  FilePath name;
  AppendStampedName(name, prefix, time, attempt);
  return std::string(name.view());
}

bool WriteNewFileNow(const char *dir, const NewFileKind &kind, const std::tm &time,
                     const FileText &text, FilePath &path) {
  FilePath directory;
  directory << dir;
  FilePath temp = directory;
  temp << "/";
  const int fd = CreateTemporary(temp, kind.temporary, 0600);
  if (fd < 0)
    return false;
  DescriptorSink sink(fd);
  text.WriteTo(sink);
  // The umask may have taken the owner's bits.
  bool written = fchmod(fd, 0600) == 0 && sink.Flush() && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  for (unsigned attempt = 1; written && attempt <= kMaxAttempts; ++attempt) {
    path = directory;
    path << "/";
    AppendStampedName(path, kind.prefix, time, attempt);
    if (path.overflowed())
      break;
    if (PlaceAt(temp.c_str(), path.c_str())) {
      SyncDirectory(directory.c_str());
      return true;
    }
    written = errno == EEXIST;
  }
  unlink(temp.c_str());
  return false;
}

std::optional<std::string> WriteNewFile(const std::string &dir, const NewFileKind &kind,
                                        const std::tm &time, std::string_view text) {
  RemoveStaleTemporaries(dir, std::time(nullptr), kStaleSeconds);
  FilePath path;
  if (!WriteNewFileNow(dir.c_str(), kind, time, TextAtHand(text), path))
    return std::nullopt;
  return std::string(path.view());
}
