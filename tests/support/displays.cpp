// The display numbers that the tests' servers and proxies, and the benchmark's, may take.
#include "support/displays.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace support {

namespace {

constexpr DisplayRange kDefaultDisplays{100, 899};

std::optional<int> Number(std::string_view text) {
  int n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return n;
}

// Whether something accepts connections on the socket; a killed proxy leaves one that nothing
// does.
bool Answers(const std::string &path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0)
    return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool answered = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return answered;
}

} // namespace

std::optional<DisplayRange> ParseDisplayRange(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos)
    return std::nullopt;
  const auto first = Number(text.substr(0, dash)), last = Number(text.substr(dash + 1));
  if (!first || !last || *first < 0 || *last < *first)
    return std::nullopt;
  return DisplayRange{*first, *last};
}

DisplayRange TestDisplays() {
  const char *value = std::getenv("QUARN_TEST_DISPLAYS");
  if (!value)
    return kDefaultDisplays;
  if (const auto range = ParseDisplayRange(value))
    return *range;
  throw std::runtime_error(std::string("QUARN_TEST_DISPLAYS=") + value +
                           " is not a range FIRST-LAST of display numbers");
}

std::vector<int> CandidateDisplays(const DisplayRange &range, int pid) {
  const int size = range.last - range.first + 1;
  std::vector<int> numbers;
  numbers.reserve(static_cast<size_t>(size));
  const int start = pid % size;
  for (int i = 0; i < size; ++i)
    numbers.push_back(range.first + (start + i) % size);
  return numbers;
}

std::string DisplayLock(int n) { return "/tmp/.X" + std::to_string(n) + "-lock"; }

std::string ClaimDisplay(int n) {
  const std::string lock = DisplayLock(n);
  // As a server does: the pid in ten columns and a newline, written whole under a name of this
  // process's own and then linked into place, so that no server ever reads the lock empty (a
  // server takes an empty lock for a stale one and the number with it).
  const std::string temporary =
      "/tmp/.tX" + std::to_string(n) + "-lock-" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
  if (fd < 0)
    return "";
  char pid[16];
  const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
  const bool written = write(fd, pid, static_cast<size_t>(length)) == length;
  close(fd);
  const bool linked = written && link(temporary.c_str(), lock.c_str()) == 0;
  unlink(temporary.c_str());
  if (!linked)
    return "";
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
  struct stat st;
  if (stat(socket.c_str(), &st) == 0 && (Answers(socket) || unlink(socket.c_str()) != 0)) {
    unlink(lock.c_str());
    return "";
  }
  return lock;
}

} // namespace support
