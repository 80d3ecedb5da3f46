// The display numbers that the tests' servers and proxies, and the benchmark's, may take.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// A range of display numbers, both ends included.
struct DisplayRange {
  int first = 0, last = 0;
};

// "FIRST-LAST" with 0 <= FIRST <= LAST; nothing for anything else.
std::optional<DisplayRange> ParseDisplayRange(std::string_view text);

// QUARN_TEST_DISPLAYS, or 100-899 when it is unset: well above the few numbers that a desktop's
// own servers take. Throws on a value that is not a range.
DisplayRange TestDisplays();

// Every number of range once, in the order a process tries them: from a place that its pid
// picks, so that tests started together seldom try the same number first.
std::vector<int> CandidateDisplays(const DisplayRange &range, int pid);

// The lock file that an X server holds for display number n.
std::string DisplayLock(int n);

// Claims display number n for a proxy the way an X server claims one: the lock file, created
// only if absent, with this process's pid in the server's format, so that a server started
// later sees a live holder and leaves it alone. A socket left there that nobody answers on is
// removed. Gives the lock's path, which the caller removes when done, or "" if n is taken.
std::string ClaimDisplay(int n);

} // namespace support
