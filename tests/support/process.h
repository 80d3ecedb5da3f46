// Starting a program as a child of the test or the benchmark: the one fork and exec of both.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace support {

// A user and group for a child to run as instead of the parent's.
struct Credentials {
  uid_t uid;
  gid_t gid;
};

// The user that a test run as root gives its child, so that permission bits count.
inline constexpr Credentials kNobody = {65534, 65534};

// Takes on the user and group for good, without supplementary groups; false if a step fails.
bool BecomeUser(const Credentials &user);

struct SpawnOptions {
  // The program's name and arguments.
  std::vector<std::string> argv;
  // The file to run when it is not argv[0]; either is looked up in PATH if it holds no slash.
  std::string program;
  // Set in the child on top of the parent's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // The child's standard output when not -1.
  int output = -1;
  // Standard output (unless output is given) and standard error to /dev/null.
  bool quiet = false;
  // SIGTERM when the parent ends, however it ends: a server or a proxy must not outlive its test.
  bool end_with_parent = false;
  // The user to run as when not the parent's; the child exits with 126 if it cannot.
  std::optional<Credentials> user;
  // Runs in the child just before exec; it ends the child itself when something fails.
  std::function<void()> in_child;
};

// Forks and execs; the child exits with 127 if the exec fails. Throws if the fork fails.
pid_t Spawn(const SpawnOptions &options);

// Sends signal to a child and waits until it has ended.
void EndChild(pid_t pid, int signal);

// The process sleeps in poll or select, as an X client waiting for events: Xlib flushes the
// requests that a client has buffered before it blocks, so they have left for the server.
bool WaitsForEvents(pid_t pid);
// Whether the process comes to wait so within timeout.
bool WaitsForEventsWithin(pid_t pid, std::chrono::milliseconds timeout);
// The process waits for a reply: in poll(2) on its one X connection, where the event loop polls
// that and the signals' pipe at least.
bool HeldInARoundTrip(pid_t pid);

// The time that the process has spent on a processor, in nanoseconds; 0 if it is gone.
unsigned long long RunTime(pid_t pid);

// The process waits for events, and goes on waiting without running at all while between runs:
// a round trip of the caller's own, by when whatever was sent before it has reached the process.
bool RestsOver(pid_t pid, const std::function<void()> &between);

// What the process has written to its sockets that the other end has not read yet, in the
// kernel's accounting (0 once all is read); nothing when it cannot be told.
std::optional<long> UnreadOutput(pid_t pid);

// Why the caller cannot watch a child of its own as WaitsForEvents, RestsOver and UnreadOutput
// do, or nothing when it can. They read /proc/PID/syscall and copy the child's descriptors with
// pidfd_getfd, which need Linux 5.6 or later and the right to ptrace one's children (denied by
// kernel.yama.ptrace_scope 2 or 3, or by a container's seccomp filter or missing
// CAP_SYS_PTRACE).
std::optional<std::string> TraceRightsProblem();

} // namespace support
