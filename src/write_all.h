// Writing a whole text to a file descriptor with write(2), past short writes and interruptions.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <unistd.h>

// False when the text could not all be written; how much of it went is then unknown.
inline bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
