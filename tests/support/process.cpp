// Starting a program as a child of the test or the benchmark: the one fork and exec of both.
#include "support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

// Real, effective and saved ids are all set, so no saved id is left to switch back to. A failure
// midway leaves the earlier steps in force, so a caller that gets false must not carry on; Spawn's
// child exits.
bool BecomeUser(const Credentials &user) {
  // Groups first: once the user is dropped, the right to change them is gone.
  return setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
         setresuid(user.uid, user.uid, user.uid) == 0;
}

pid_t Spawn(const SpawnOptions &options) {
  if (options.argv.empty())
    throw std::runtime_error("nothing to spawn");
  // The pointers refer to the strings inside options, which must stay alive and unchanged until
  // the exec; the null entry added last marks the end for execvp.
  std::vector<char *> argv;
  for (const std::string &arg : options.argv)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid > 0)
    return pid;
  if (options.end_with_parent)
    prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Quiet comes before output, so a given output descriptor replaces /dev/null as standard output
  // while standard error stays silenced.
  if (options.quiet)
    if (int null = open("/dev/null", O_WRONLY); null >= 0)
      dup2(null, STDERR_FILENO), dup2(null, STDOUT_FILENO);
  if (options.output >= 0) {
    dup2(options.output, STDOUT_FILENO);
    close(options.output);
  }
  for (const auto &[name, value] : options.env)
    setenv(name.c_str(), value.c_str(), 1);
  if (options.user && !BecomeUser(*options.user))
    _exit(126);
  // Runs after the redirections, the environment and the change of user, so it acts with the
  // rights and descriptors that the program will get.
  if (options.in_child)
    options.in_child();
  execvp(options.program.empty() ? argv[0] : options.program.c_str(), argv.data());
  // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers copied from
  // the parent, which would otherwise run or be flushed twice.
  _exit(127);
}

// Blocks until the child is reaped, so the signal must be one that ends it: a child that ignores
// it holds the caller here.
void EndChild(pid_t pid, int signal) {
  kill(pid, signal);
  waitpid(pid, nullptr, 0);
}

unsigned long long RunTime(pid_t pid) {
  unsigned long long ns = 0;
  std::ifstream("/proc/" + std::to_string(pid) + "/schedstat") >> ns;
  return ns;
}

bool RestsOver(pid_t pid, const std::function<void()> &between) {
  if (!WaitsForEvents(pid))
    return false;
  // Waiting both before and after would not show a short wake-up in between; the processor time
  // does, since handling even one event adds to it.
  const unsigned long long ran = RunTime(pid);
  between();
  return WaitsForEvents(pid) && RunTime(pid) == ran;
}

std::optional<long> UnreadOutput(pid_t pid) {
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process < 0)
    return std::nullopt;
  long unread = 0;
  bool told = true;
  std::error_code error;
  for (const auto &entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error).string().rfind("socket:", 0) != 0)
      continue;
    // A copy of the process's descriptor: its queue is the process's own.
    const int fd = static_cast<int>(
        syscall(SYS_pidfd_getfd, process, std::stoi(entry.path().filename().string()), 0));
    int queued = 0;
    // One socket that cannot be copied or queried spoils the whole answer, since a partial sum
    // could pass for 0, everything read.
    if (fd < 0 || ioctl(fd, SIOCOUTQ, &queued) != 0)
      told = false;
    else
      unread += queued;
    if (fd >= 0)
      close(fd);
  }
  close(process);
  if (error || !told)
    return std::nullopt;
  return unread;
}

std::optional<std::string> TraceRightsProblem() {
  const pid_t child = fork();
  if (child < 0)
    return "fork failed";
  if (child == 0) {
    // With no descriptors and no timeout this sleeps until the kill below, giving WaitsForEvents a
    // known poll to recognise.
    poll(nullptr, 0, -1);
    _exit(0);
  }
  std::optional<std::string> problem;
  // Where tracing is denied the file cannot be read at all; otherwise the child is soon in poll.
  const std::string calls = "/proc/" + std::to_string(child) + "/syscall";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int denied = 0;
  while (!WaitsForEvents(child)) {
    char c;
    const int fd = open(calls.c_str(), O_RDONLY);
    // WaitsForEvents answers false both for a denied read and for a child not yet asleep, so the
    // file is read again here for its errno: a denial ends the loop at once, anything else is
    // retried for up to five seconds.
    if (fd < 0 || read(fd, &c, 1) < 0)
      denied = errno;
    if (fd >= 0)
      close(fd);
    if (denied || std::chrono::steady_clock::now() >= deadline)
      break;
    usleep(1000);
  }
  if (!WaitsForEvents(child)) {
    problem = "cannot read " + calls + " of a child (" +
              (denied ? std::strerror(denied) : "no system call shown") +
              "): it needs the right to ptrace one's children";
  } else if (const int process = static_cast<int>(syscall(SYS_pidfd_open, child, 0)); process < 0) {
    problem = std::string("pidfd_open of a child failed (") + std::strerror(errno) +
              "): it needs Linux 5.3 or later";
  } else {
    const int copy = static_cast<int>(syscall(SYS_pidfd_getfd, process, STDERR_FILENO, 0));
    if (copy < 0)
      problem = std::string("pidfd_getfd of a child's descriptor failed (") + std::strerror(errno) +
                "): it needs Linux 5.6 or later and the right to ptrace one's children";
    else
      close(copy);
    close(process);
  }
  EndChild(child, SIGKILL);
  return problem;
}

// The file gives the call's number and then its arguments in hexadecimal, the second being poll's
// descriptor count: one descriptor reads "0x1", two "0x2". For a running process count stays
// empty, so the answer is false.
bool HeldInARoundTrip(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fds, count;
  call >> number >> fds >> count;
  return (number == SYS_poll || number == SYS_ppoll) && count == "0x1";
}

bool WaitsForEventsWithin(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The state is tested before the clock, so even a zero timeout gets one look.
  while (!WaitsForEvents(pid))
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    else
      usleep(1000);
  return true;
}

bool WaitsForEvents(pid_t pid) {
  // The number of the system call it is blocked in, or "running".
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(call >> number))
    return false;
  // The numbers are guarded because some architectures have no plain poll or select call, only
  // ppoll and pselect6.
  for (const long wait : {
#ifdef SYS_poll
           static_cast<long>(SYS_poll),
#endif
#ifdef SYS_select
           static_cast<long>(SYS_select),
#endif
           static_cast<long>(SYS_ppoll), static_cast<long>(SYS_pselect6)})
    if (number == wait)
      return true;
  return false;
}

} // namespace support
