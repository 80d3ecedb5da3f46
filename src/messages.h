// Messages on standard output, sent at once so that a pipe or a file sees each as it happens.
// What the reader cannot take yet waits in the output queue; the program never waits for it.
#pragma once

#include "shell/model/output_queue.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

[[gnu::format(printf, 1, 0)]] inline std::string FormatMessage(const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (length <= 0)
    return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.pop_back();
  return text;
}

[[gnu::format(printf, 1, 2)]] inline void Message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatMessage(format, args);
  va_end(args);
  if (!text.empty())
    SendOutput(StandardOutput(), text);
}

// On standard error, for what the program says as it ends, written at once or not at all: what
// standard error cannot take now (it shares a pipe that nobody reads, say) is lost, as the
// program may end next and must not wait for it.
[[gnu::format(printf, 1, 2)]] inline void ErrorMessage(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatMessage(format, args);
  va_end(args);
  WriteNow(StandardError(), text);
}
