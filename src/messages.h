// Messages on standard output, written at once so that a pipe or a file sees each as it happens.
// A message that cannot be written is dropped: nobody reading must not stop the program.
#pragma once

#include "write_all.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

[[gnu::format(printf, 2, 0)]] inline void WriteMessage(int fd, const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (length <= 0)
    return;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.pop_back();
  // Unbuffered, so that nothing of a failed message stays behind to go out with the next one.
  WriteAll(fd, text);
}

[[gnu::format(printf, 1, 2)]] inline void Message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  WriteMessage(STDOUT_FILENO, format, args);
  va_end(args);
}

// The same on standard error, for what the program says as it ends.
[[gnu::format(printf, 1, 2)]] inline void ErrorMessage(const char *format, ...) {
  va_list args;
  va_start(args, format);
  WriteMessage(STDERR_FILENO, format, args);
  va_end(args);
}
