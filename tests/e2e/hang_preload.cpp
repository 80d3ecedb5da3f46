// Preloaded into quarn by the rescue's bound tests: fsync of a directory never returns, as on a
// file system that stopped answering, while signals still reach their handlers. A rescue then
// hangs once its file has its name, in the sync of the directory that holds it.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    for (;;)
      pause();
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
