// Messages on standard output, flushed at once so that a pipe or a file sees each as it happens.
#pragma once

#include <cstdio>

template <typename... Args> void Message(const char *format, Args... args) {
  std::printf(format, args...);
  std::fflush(stdout);
}
