// Preloaded into the program under test: writes a line "qsort N" to the file that
// QUARN_CALL_COUNT names at each call of qsort, N the number of elements sorted, and hands the
// call on. Motif sorts a tab group's widgets by their places, through the C library's qsort,
// whenever it builds its traversal graph of them. A test empties the file before an action and
// reads the lines after it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void qsort(void *base, size_t count, size_t size,
                      int (*compare)(const void *, const void *)) {
  using Sort = void (*)(void *, size_t, size_t, int (*)(const void *, const void *));
  static const auto next = reinterpret_cast<Sort>(dlsym(RTLD_NEXT, "qsort"));
  if (const char *path = std::getenv("QUARN_CALL_COUNT")) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char line[32];
      const int length = std::snprintf(line, sizeof line, "qsort %zu\n", count);
      const ssize_t written = write(fd, line, static_cast<size_t>(length));
      static_cast<void>(written);
      close(fd);
    }
  }
  next(base, count, size, compare);
}
